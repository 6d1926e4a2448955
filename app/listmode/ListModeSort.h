#pragma once
// Offline sorting of a list-mode file: the recorded byte streams go through the program's own
// decoder and GateSet evaluation, on tables of their own (no program object, no window, no
// driver), and the spectra come out as a data-log file in the data-file block format.
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/EventGroupTable.h"
#include "core/SpcTable.h"
#include "listmode/ListModeFormat.h"

namespace orv {

class SortEngine;
struct SortEngineDelete {
    void operator()(SortEngine* e) const;
};

struct SortOptions {
    // GateSets to use instead of the recorded ones.
    std::optional<std::string> GateSetText;
    // A configuration file's text whose module and display settings replace the recorded ones.
    std::optional<std::string> ConfigText;
    // Only chunks whose time stamp lies in [From, To) seconds since the start of the run.
    double From = 0;
    double To = std::numeric_limits<double>::infinity();
};

struct SortGroupSummary {
    std::string Modules;  // the list texts (or serials) of its modules
    double Events = 0;
    double ErrorEpisodes = 0;
};

struct SortGateSummary {
    int Number = 0;  // 1-based place in the GateSet text's table
    std::string Spectrum;
    std::uint64_t Tested = 0;  // the events of its event group
    std::uint64_t Accepted = 0;
};

struct SortSummary {
    std::uint64_t BytesSorted = 0;
    std::uint64_t BytesLost = 0;  // gap chunks: not recorded during the run
    double AcquisitionSeconds = 0;
    std::vector<SortGroupSummary> Groups;
    std::vector<SortGateSummary> GateSets;
};

class ListModeSorter {
public:
    ListModeSorter();
    ~ListModeSorter();
    ListModeSorter(const ListModeSorter&) = delete;
    ListModeSorter& operator=(const ListModeSorter&) = delete;

    // Builds the module table, spectra, event groups and GateSets the run had (or the options
    // replace). False with `error` when the header cannot be sorted or a GateSet line is rejected.
    bool Prepare(const ListHeader& header, const SortOptions& options, std::string& error);
    // One chunk, in file order.
    void Feed(const ListChunk& chunk);
    // Decodes what is still in the rings and files the acquisition time: the run's duration
    // (from the trailer, else the last time stamp), clipped to the time window.
    void Finish(double runSeconds);
    SortSummary Summary() const;

    // Adds the counts of a sorter prepared from the same header and options that was fed other
    // modules' chunks (spectra, GateSet totals and counters, framing errors, bytes); before Finish.
    void Absorb(ListModeSorter& other);

    // Writes a new data-log file ("// path", then the blocks of every acquired selection) and, when
    // the GateSets define matrices, their companion file beside it (path + ".mtx", one record per
    // matrix, as Save Data writes it; its saved time is the end of the sorted run). Never replaces
    // an existing file: when either exists nothing is written. False with `error` on failure.
    bool WriteDataLog(const std::string& path, std::string& error);

    // The prepared tables: the spectrum rows (after Finish with the sorted counts and times), their
    // names, and the event groups (after Finish with their framing error episodes).
    const SpectrumCounts& Counts() const;
    const std::vector<std::string>& Names() const;
    const EventGroupTable& Groups() const;

    // Adds what the decoder still holds to the counts.
    void Flush();

    // For sorting on several threads: a copy of the engine part of this prepared sorter (event
    // groups, counts, GateSet evaluation, decoder; no program), which SortListFile feeds the chunks
    // of the groups g with g % workers == worker on a thread of its own, and whose counts are added
    // to this one's (before Finish). It holds the cells of those groups' matrices only.
    std::unique_ptr<SortEngine, SortEngineDelete> CopyEngine(int worker = 0, int workers = 1) const;
    void Absorb(SortEngine& other);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    SortOptions options_;
    std::uint64_t bytesSorted_ = 0;
    std::uint64_t bytesLost_ = 0;
    double seconds_ = 0;
    double startUtc_ = 0;  // the run's start, seconds since 1970-01-01 00:00 UTC
};

// A list-mode file mapped into memory: the reader borrows every block's frame where it lies, so
// that the thread that reads the file copies nothing and the helpers that check and decompress
// the frames fault their pages in themselves. Pages more than `keepBehind` bytes before the last
// frame lent are handed back to the kernel as the file is read (a frame read again after that is
// only read from the page cache again), so that the process holds a window of the file, not all
// of it (handed back in steps of half that window, so that it holds at most one and a half). Ok() is false (and Error()
// says why) when it could not be mapped (not a regular file, for instance): then read it with FileListSource.
class MappedListSource final : public IListSource {
public:
    MappedListSource(const std::string& path, std::size_t keepBehind);
    ~MappedListSource() override;
    MappedListSource(const MappedListSource&) = delete;
    MappedListSource& operator=(const MappedListSource&) = delete;
    bool Ok() const { return ok_; }
    const std::string& Error() const { return error_; }
    std::uint64_t Size() const { return size_; }
    std::size_t Read(void* into, std::size_t size) override;
    const void* Borrow(std::size_t size) override;
    bool BorrowsStay() const override { return true; }

private:
    void Release();
    const unsigned char* map_ = nullptr;
    std::uint64_t size_ = 0;
    std::uint64_t at_ = 0;
    std::uint64_t released_ = 0;  // pages before this offset have been handed back
    std::size_t keepBehind_;
    bool ok_ = false;
    std::string error_;
};

// The threads orv-sort uses when not told: the processors this process may run on.
int SortDefaultJobs();

// Sorts a whole file: Prepare, every chunk of every whole block, Finish with the run's time. With
// jobs > 1 the event groups are shared out among that many threads (their streams are
// independent), the file being read and decompressed once; the result is the same as with one.
// `onBlock` is called after each block is read. Null with `error` when Prepare fails.
std::unique_ptr<ListModeSorter> SortListFile(ListModeReader& reader, const SortOptions& options, int jobs,
                                             std::string& error, const std::function<void()>& onBlock = {});

}  // namespace orv
