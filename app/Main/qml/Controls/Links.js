.pragma library
// Opening addresses in the default browser. The application's own addresses
// (settings constants) open as given; addresses that come from the catalogue
// open only when they are web pages, so a "file:" or another scheme never
// starts a local handler.

function isWebAddress(url) {
    var text = String(url).trim().toLowerCase()
    return text.indexOf("http://") === 0 || text.indexOf("https://") === 0
}

function openUrl(url) {
    if (String(url).length > 0)
        Qt.openUrlExternally(url)
}

function openCatalogueUrl(url) {
    if (isWebAddress(url))
        Qt.openUrlExternally(String(url).trim())
    else if (String(url).length > 0)
        console.warn("Not opening a catalogue address that is not a web page:", url)
}
