import QtQuick 2.15

// The capture rules of both hotkey editors. Editing starts from no keys, and
// while the focus item has active focus the key helper hands every caught
// combination to `currentShortcut`; Return saves it (none caught removes the
// hotkey), Escape restores the stored one, and losing the focus another way
// sends a caught one that differs from it.
FocusScope {
    id: editor
    property var shortcut: keyHelper.emptySequence
    property var currentShortcut: shortcut
    readonly property bool active: focusItem.activeFocus
    readonly property bool empty: keyHelper.isEmpty(shortcut)
    readonly property bool currentEmpty: keyHelper.isEmpty(currentShortcut)
    readonly property var shortcutKeysList: keyHelper.toStringList(currentShortcut)
    property alias focusItem: focusItem
    signal shortcutEntered(var newSequence)

    // Set while the editor itself drops the focus, so that path sends nothing more.
    property bool closing_: false

    function sequenceText(sequence) { return keyHelper.toStringList(sequence).join("+") }
    function sameSequence(a, b) { return sequenceText(a) === sequenceText(b) }
    function activate() { focusItem.forceActiveFocus() }
    function save() {
        var sequence = currentShortcut
        closing_ = true
        shortcutEntered(sequence)
        deactivate()
    }
    function reset() { shortcutEntered(keyHelper.emptySequence) }
    function deactivate() {
        closing_ = true
        currentShortcut = Qt.binding(function() { return editor.shortcut })
        focusItem.focus = false
        if (focusItem.activeFocus)
            editor.focus = false
        closing_ = false
    }

    Item {
        id: focusItem
        Keys.onPressed: {
            if (event.key === Qt.Key_Escape) {
                editor.deactivate()
                event.accepted = true
            } else if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter) {
                editor.save()
                event.accepted = true
            }
        }
        onActiveFocusChanged: {
            if (activeFocus) {
                editor.currentShortcut = keyHelper.emptySequence
                keyHelper.registerListener(focusItem)
                return
            }
            keyHelper.unregisterListener(focusItem)
            // Only Return removes a hotkey: clicking away before any key keeps it.
            if (!editor.closing_ && !editor.currentEmpty
                    && !editor.sameSequence(editor.currentShortcut, editor.shortcut))
                editor.shortcutEntered(editor.currentShortcut)
            editor.currentShortcut = Qt.binding(function() { return editor.shortcut })
        }
    }
    Connections {
        target: keyHelper
        function onShortcutCatched(sequence) {
            if (focusItem.activeFocus)
                editor.currentShortcut = sequence
        }
    }
}
