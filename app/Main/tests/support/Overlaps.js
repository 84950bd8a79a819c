.pragma library

// The texts, pictures and controls a user sees under `roots`, as rectangles
// in scene coordinates, kept when they lie at least partly in the window's
// `size`. What a control or a picture holds (a button's label and icon, the
// caption drawn over a preview) is counted too, as it may spill out, but it
// may overlap its holder. Pictures count by what they paint.
function visibleBoxes(roots, size) {
    var boxes = []
    for (var i = 0; i < roots.length; ++i)
        walk(roots[i], size, boxes)
    return boxes
}

function isControl(item) {
    return "pressed" in item && "down" in item && "checkable" in item
}

function isText(item) {
    return "text" in item && "font" in item && "wrapMode" in item && "contentWidth" in item
}

function isImage(item) {
    return "paintedWidth" in item && "fillMode" in item && "sourceSize" in item
}

function walk(item, size, boxes) {
    if (!item || !item.visible || item.opacity <= 0)
        return
    var box = null
    if (isControl(item)) {
        box = rect(item, 0, 0, item.width, item.height)
    } else if (isText(item) && item.text !== "") {
        box = rect(item, 0, 0, item.width, item.height)
    } else if (isImage(item) && item.source.toString() !== "") {
        box = rect(item, (item.width - item.paintedWidth) / 2, (item.height - item.paintedHeight) / 2,
                   item.paintedWidth, item.paintedHeight)
    }
    if (box) {
        if (box.width > 0 && box.height > 0 && box.x < size.width && box.y < size.height && box.x + box.width > 0
                && box.y + box.height > 0)
            boxes.push(box)
    }
    var children = item.children
    for (var i = 0; i < children.length; ++i)
        walk(children[i], size, boxes)
}

function holds(holder, item) {
    for (var p = item.parent; p; p = p.parent)
        if (p === holder)
            return true
    return false
}

function rect(item, x, y, width, height) {
    var r = item.mapToItem(null, x, y, width, height)
    return { x: r.x, y: r.y, width: r.width, height: r.height, item: item }
}

function describe(box) {
    var item = box.item
    var name = item.objectName || item.text || (item.source ? item.source.toString() : "") || item.toString()
    return "'" + name + "' at " + Math.round(box.x) + "," + Math.round(box.y) + " " + Math.round(box.width) + "x"
           + Math.round(box.height)
}

// The pairs of boxes under `roots` that share more than a pixel, described;
// empty when none do.
function overlaps(roots, size) {
    var boxes = visibleBoxes(roots, size)
    var found = []
    for (var i = 0; i < boxes.length; ++i) {
        for (var j = i + 1; j < boxes.length; ++j) {
            var a = boxes[i], b = boxes[j]
            if (holds(a.item, b.item) || holds(b.item, a.item))
                continue
            var w = Math.min(a.x + a.width, b.x + b.width) - Math.max(a.x, b.x)
            var h = Math.min(a.y + a.height, b.y + b.height) - Math.max(a.y, b.y)
            if (w > 1 && h > 1)
                found.push(describe(a) + " and " + describe(b))
        }
    }
    return found
}
