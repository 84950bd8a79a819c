import QtQuick 2.15

// A flickable that follows the wheel rule and shows no scroll bar.
Flickable {
    id: flickable
    boundsBehavior: Flickable.StopAtBounds
    clip: true
    FlickableFixer { flickable: flickable }
}
