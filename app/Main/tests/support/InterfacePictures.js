.pragma library

// The suites have no compiled-in pictures: these point the "qrc:/resources/"
// pictures of a tree of items at their drawn files (testSupport.interfacePicture),
// so that real icons take part in layouts and grabs. Uncached, so that the
// pictures go with their items.

var PREFIX = "qrc:/resources/"
var NAMES = ["source", "iconSource", "hoverIconSource", "imageSource", "backIcon"]

// Points every interface picture under `item` at its file; returns what it changed,
// for drop().
function use(item, testSupport, shown) {
    if (shown === undefined)
        shown = []
    if (item.cache !== undefined) {
        item.cache = false
        shown.push({ item: item, name: "source" })
    }
    for (var i = 0; i < item.children.length; ++i)
        use(item.children[i], testSupport, shown)
    for (var n = 0; n < NAMES.length; ++n) {
        var value = item[NAMES[n]]
        if (value !== undefined && value !== null && value.toString().indexOf(PREFIX) === 0) {
            item[NAMES[n]] = testSupport.interfacePicture(value.toString().substring(PREFIX.length))
            shown.push({ item: item, name: NAMES[n] })
        }
    }
    return shown
}

// Drops the shown pictures, and every other picture under the items it went through
// (now uncached as well); the caller then lets the window draw once while
// their items are still there, so that it lets go of their textures.
function drop(shown) {
    while (shown.length > 0) {
        var picture = shown.pop()
        picture.item[picture.name] = ""
    }
}

// Whether a picture under `item` is still loading (pictures load on their own thread).
function loading(item) {
    if (item.cache !== undefined && item.status === 2 /* Image.Loading */)
        return true
    for (var i = 0; i < item.children.length; ++i) {
        if (loading(item.children[i]))
            return true
    }
    return false
}
