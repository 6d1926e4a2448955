#pragma once
// The tests' one reference decoder: frames a byte stream into the events of one group (one word
// per module ID in `ids`) straight from the rule, apart from the program's decoder. A window of 2n
// bytes is an event when each word's high byte carries its module's ID bits (bits 7..5 = ID - 1);
// otherwise the window moves on by one byte. What the counts are made of (selections, GateSets)
// is the caller's: it gets each good event's values.
#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace orv::test {

class ReferenceDecoder {
public:
    explicit ReferenceDecoder(std::vector<int> ids) : ids_(std::move(ids)) { window_.reserve(2 * ids_.size() + 1); }

    // Feeds bytes; calls `onEvent(values)` for each good event, values[k] the value of word k.
    template <typename F>
    void Feed(const std::uint8_t* p, std::size_t n, F&& onEvent) {
        for (std::size_t i = 0; i < n; ++i) {
            window_.push_back(p[i]);
            ++bytes_;
            if (window_.size() < 2 * ids_.size()) continue;
            std::array<int, 8> values{};
            if (Check(values)) {
                ++good_;
                if (badRun_ > 0) ++episodes_;
                badRun_ = 0;
                window_.clear();
                onEvent(values);
            } else {
                ++badRun_;
                window_.erase(window_.begin());
            }
        }
    }

    std::uint64_t Good() const { return good_; }
    std::uint64_t Episodes() const { return episodes_; }  // bad runs ended by a good event
    std::uint64_t BadRun() const { return badRun_; }      // bytes skipped since the last good event
    std::uint64_t Bytes() const { return bytes_; }
    // The bytes of the event being assembled.
    const std::vector<std::uint8_t>& Window() const { return window_; }

private:
    bool Check(std::array<int, 8>& values) const {
        for (std::size_t k = 0; k < ids_.size(); ++k) {
            const std::uint8_t low = window_[2 * k], high = window_[2 * k + 1];
            if ((high >> 5) != ids_[k] - 1) return false;
            values[k] = (high & 0x1F) * 256 + low;
        }
        return true;
    }

    std::vector<int> ids_;
    std::vector<std::uint8_t> window_;
    std::uint64_t good_ = 0, episodes_ = 0, badRun_ = 0, bytes_ = 0;
};

}  // namespace orv::test
