import QtQuick 2.15

// A 1-thick line that fills its parent along its length unless told not to.
Rectangle {
    property bool anchorToParent: true
    color: "#EBEBEB"
}
