.pragma library
// Opening addresses in the default browser. The application's own addresses
// (settings constants) open as given; addresses that come from the catalogue
// open only when they are web pages, so a "file:" or another scheme never
// starts a local handler.

function isWebAddress(url) {
    var text = String(url).trim().toLowerCase()
    return text.indexOf("http://") === 0 || text.indexOf("https://") === 0
}

// Opens `url`; when nothing on the machine opens it (no browser set up), `warn`
// (if given) is told so in words. Returns whether it was opened.
function openUrl(url, warn) {
    if (String(url).length === 0)
        return false
    if (Qt.openUrlExternally(url))
        return true
    if (warn) {
        var text = String(url)
        warn(text.indexOf("file:") === 0
             ? qsTr("Couldn't open %1: no program for such files is set up").arg(text)
             : qsTr("Couldn't open %1: no program for web pages is set up").arg(text))
    }
    return false
}

function openCatalogueUrl(url) {
    if (isWebAddress(url))
        Qt.openUrlExternally(String(url).trim())
    else if (String(url).length > 0)
        console.warn("Not opening a catalogue address that is not a web page:", url)
}
