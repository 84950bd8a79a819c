import QtQuick 2.15

// One page of the recorder: what it shows extended, what it shows in the
// minimized recorder (32 x 32 unless it says otherwise), and its extended size
// (design pixels).
Item {
    id: page

    property bool extended: false
    property size pageHolderSize: Qt.size(116, 125)
    // The minimized recorder's size: 32 x 32 unless the page shows more there.
    property size minimizedSize: Qt.size(32, 32)
    property alias extendedContent: extendedHolder.data
    property alias minimizedContent: minimizedHolder.data
    readonly property real scaleFactor: applicationStore.scaleFactor

    // Asks the recorder to open or close.
    signal toggleRequested()

    Item {
        id: minimizedHolder
        anchors.fill: parent
        opacity: page.extended ? 0 : 1
        visible: opacity > 0
        Behavior on opacity {
            SequentialAnimation {
                PauseAnimation { duration: page.extended ? 0 : 330 }
                NumberAnimation { duration: 70 }
            }
        }
    }

    Item {
        id: extendedHolder
        anchors.fill: parent
        opacity: page.extended ? 1 : 0
        visible: opacity > 0
        enabled: page.extended
        transform: Translate { id: slide; y: page.extended ? 0 : 20 * page.scaleFactor
            Behavior on y {
                SequentialAnimation {
                    PauseAnimation { duration: page.extended ? 70 : 0 }
                    NumberAnimation { duration: page.extended ? 300 : 200 }
                }
            }
        }
        Behavior on opacity {
            SequentialAnimation {
                PauseAnimation { duration: page.extended ? 70 : 0 }
                NumberAnimation { duration: page.extended ? 300 : 200 }
            }
        }
    }
}
