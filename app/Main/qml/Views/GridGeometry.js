.pragma library
// The shared cell geometry of the lens grids: as many whole cells as fit, the
// leftover width shared equally between the columns.

function fullItemsFits(width, defaultCellWidth) {
    return Math.floor(width / defaultCellWidth)
}

// A grid narrower than one cell (one not laid out yet) has no column to share the
// leftover with: dividing by its 0 columns would make the cells infinitely wide
// (NaN wide while the grid has no width).
function extraPerColumn(width, defaultCellWidth) {
    var items = fullItemsFits(width, defaultCellWidth)
    return items > 0 ? (width - items * defaultCellWidth) / items : 0
}
