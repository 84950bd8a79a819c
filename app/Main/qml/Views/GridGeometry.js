.pragma library
// The shared cell geometry of the lens grids: as many whole cells as fit (at
// least one, so a grid narrower than a cell still lays out), the leftover
// width shared equally between the columns.

function fullItemsFits(width, defaultCellWidth) {
    if (!(width > 0) || !(defaultCellWidth > 0))
        return 1
    return Math.max(1, Math.floor(width / defaultCellWidth))
}

function extraPerColumn(width, defaultCellWidth) {
    var items = fullItemsFits(width, defaultCellWidth)
    return Math.max(0, (width - items * defaultCellWidth) / items)
}
