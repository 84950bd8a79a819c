.pragma library
// The file the Quorcode save dialog suggests: the pictures folder, "quorcode-"
// and the active lens's title. The title comes from the catalogue, so path
// separators and control characters in it become "_" (the name stays one
// file inside that folder), and the name is escaped as one part of the address.

function safeTitle(title) {
    var text = title === undefined || title === null ? "" : String(title)
    return text.replace(/[\/\\\u0000-\u001f\u007f]/g, "_")
}

function fileName(title) {
    return "quorcode-" + safeTitle(title)
}

// `folder` is an address ("file:///home/me/Pictures") or a path.
function suggestedUrl(folder, title) {
    var base = String(folder)
    if (base.indexOf("file:") !== 0)
        base = "file://" + base
    while (base.length > 0 && base.charAt(base.length - 1) === "/")
        base = base.substring(0, base.length - 1)
    return base + "/" + encodeURIComponent(fileName(title))
}
