#pragma once
// A map grid of whole numbers, indexed [x][y] as the map format numbers its tiles: cells x 1..width
// and y 1..height; index 0 of each dimension is left empty (it reads 0 and is not stored).
//
// The cells are one flat allocation, column after column, so a grid's memory and the time to fill it
// follow its cell count whatever the map's shape (a map of 2,000,000 by 1 tiles costs what one of
// 1,000 by 2,000 does). Copies share the cells until one of them is written: a map's grids are copied
// into the game state and into every floor piece built from them. Indexing a non-const grid may write,
// so it gives a copy of its own cells first when they are shared; read shared grids (the floor pieces)
// through a const reference or `at`.
#include <algorithm>
#include <cstddef>
#include <memory>
#include <new>
#include <vector>

class Grid {
public:
    Grid() = default;
    // `width` by `height` cells holding `fill`. A negative width gives a grid without columns, a
    // negative height columns without cells, as the map reader sizes grids from a file's numbers.
    Grid(int width, int height, int fill = 0)
        : width_(std::max(width, 0)), height_(std::max(height, 0)), columns_(width >= 0 ? width_ + 1 : 0),
          rows_(width >= 0 && height >= 0 ? height_ + 1 : 0) {
        const std::size_t n = cells();
        if (n == 0) return;
        if (n > MAX_CELLS) throw std::bad_alloc();
        cells_ = std::make_shared<int[]>(n, fill);
    }
    // `columns` columns of `column`'s values, index 0 included: the shape of a vector of columns.
    Grid(std::size_t columns, const std::vector<int>& column) { assign(columns, column); }
    void assign(std::size_t columns, const std::vector<int>& column) {
        if (columns == 0) {
            *this = Grid();
            return;
        }
        Grid g(static_cast<int>(columns) - 1, static_cast<int>(column.size()) - 1);
        for (int x = 1; x <= g.width_; ++x)
            for (int y = 1; y <= g.height_; ++y) g.cell(x, y) = column[static_cast<std::size_t>(y)];
        *this = std::move(g);
    }

    int width() const { return width_; }
    int height() const { return height_; }
    std::size_t cells() const { return static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_); }
    // True when the cell exists: x in 1..width, y in 1..height.
    bool contains(long long x, long long y) const { return x >= 1 && y >= 1 && x <= width_ && y <= height_; }

    // Columns counted as a vector of columns would count them: width + 1 once sized, index 0 included.
    std::size_t size() const { return columns_; }
    bool empty() const { return columns_ == 0; }

    // The cell's value; 0 for index 0 and for any position outside the grid.
    int at(long long x, long long y) const { return contains(x, y) ? cells_[offset(x, y)] : 0; }
    // A writable cell. Writing index 0, or outside the grid, changes nothing that can be read back.
    int& cell(long long x, long long y) {
        if (!contains(x, y)) {
            spill_ = 0;
            return spill_;
        }
        if (cells_.use_count() > 1) {
            auto own = std::make_shared<int[]>(cells());
            std::copy(cells_.get(), cells_.get() + cells(), own.get());
            cells_ = std::move(own);
        }
        return cells_[offset(x, y)];
    }

    class ConstColumn {
    public:
        int operator[](long long y) const { return grid_->at(x_, y); }
        std::size_t size() const { return grid_->rows_; }

    private:
        friend class Grid;
        ConstColumn(const Grid* g, long long x) : grid_(g), x_(x) {}
        const Grid* grid_;
        long long x_;
    };
    class Column {
    public:
        int& operator[](long long y) const { return grid_->cell(x_, y); }
        std::size_t size() const { return grid_->rows_; }

    private:
        friend class Grid;
        Column(Grid* g, long long x) : grid_(g), x_(x) {}
        Grid* grid_;
        long long x_;
    };
    ConstColumn operator[](long long x) const { return {this, x}; }
    Column operator[](long long x) { return {this, x}; }

    friend bool operator==(const Grid& a, const Grid& b) {
        if (a.columns_ != b.columns_ || a.rows_ != b.rows_) return false;
        if (a.cells_ == b.cells_ || a.cells() == 0) return true;
        return std::equal(a.cells_.get(), a.cells_.get() + a.cells(), b.cells_.get());
    }

private:
    // Far beyond any map that fits a map file's size limit; a product past it is no grid to allocate.
    static constexpr std::size_t MAX_CELLS = std::size_t{1} << 34;

    std::size_t offset(long long x, long long y) const {
        return static_cast<std::size_t>(x - 1) * static_cast<std::size_t>(height_) + static_cast<std::size_t>(y - 1);
    }

    int width_ = 0;
    int height_ = 0;
    std::size_t columns_ = 0;
    std::size_t rows_ = 0;
    std::shared_ptr<int[]> cells_;
    int spill_ = 0;  // what a write to index 0 or outside the grid lands on
};
