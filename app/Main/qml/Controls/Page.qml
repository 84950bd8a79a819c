import QtQuick 2.15
import QtQuick.Controls 2.15 as QQC2

// A full-window page of the window's page stack.
QQC2.Page {
    padding: 0
    background: null
}
