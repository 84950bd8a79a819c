#pragma once
// libfec's Reed-Solomon codec over the same fields, as an independent reference.

extern "C" {
#include <fec.h>
}

#include <vector>

namespace quorscan::testing {

class FecCodec {
public:
    // symbolBits 4 (primitive 0x13) or 6 (0x43); first root alpha^1, word length total.
    FecCodec(int symbolBits, int primitive, int checkSymbols, int total)
        : checks_(checkSymbols),
          total_(total),
          rs_(init_rs_int(symbolBits, primitive, 1, 1, checkSymbols, (1 << symbolBits) - 1 - total)) {}
    ~FecCodec() { free_rs_int(rs_); }
    FecCodec(const FecCodec&) = delete;
    FecCodec& operator=(const FecCodec&) = delete;

    // The check symbols of the data symbols.
    std::vector<int> checks(const std::vector<int>& data) const {
        std::vector<unsigned> in(data.begin(), data.end());
        std::vector<unsigned> parity(static_cast<std::size_t>(checks_));
        encode_rs_int(rs_, in.data(), parity.data());
        return {parity.begin(), parity.end()};
    }
    // Corrects word in place; the number of corrected symbols, -1 when refused.
    int decode(std::vector<int>& word) const {
        std::vector<unsigned> in(word.begin(), word.end());
        const int corrected = decode_rs_int(rs_, in.data(), nullptr, 0);
        if (corrected >= 0)
            word.assign(in.begin(), in.end());
        return corrected;
    }
    int total() const { return total_; }

private:
    int checks_;
    int total_;
    void* rs_;
};

}  // namespace quorscan::testing
