// The bench text format: `[module]` blocks of `key = value` lines, `#` comments. A bench is taken whole
// or not at all; every message names the line it is about.
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <utility>

#include <sys/stat.h>
#include <unistd.h>

#include "core/FileIo.h"

#include "OrvSim/Bench.h"
#include "listmode/ListModeFormat.h"

namespace orv::sim {
namespace {

// Replay files are read whole when the bench loads; this bounds what a mistaken path can cost,
// for the whole bench together.
constexpr std::uintmax_t kMaxReplayBytes = 256u << 20;

// Thrown by the helpers below and caught in ParseBench, which puts the line number in front of the
// message. It has no base class, so a handler for std::exception would not catch it.
struct ParseError {
    int line;
    std::string message;
};

// The result is a view into the argument, so it lives only as long as the text behind it.
// Stripping '\r' lets files with CRLF line ends parse like any other; a blank string gives an
// empty view.
std::string_view Trim(std::string_view s) {
    const auto first = s.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return {};
    const auto last = s.find_last_not_of(" \t\r\n");
    return s.substr(first, last - first + 1);
}

// Changes ASCII letters only, so the result does not depend on the locale and other bytes pass
// through untouched.
std::string Lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// Unsigned integer, decimal or 0x hexadecimal, within [lo, hi].
std::uint64_t ParseUnsigned(int line, std::string_view key, std::string_view v, std::uint64_t lo, std::uint64_t hi) {
    int base = 10;
    std::string_view digits = v;
    // The prefix counts only if something follows it: "0x1F" leaves "1F" in base 16, which gives
    // 31. A bare "0x" stays decimal, where the parse stops at the 'x' and the value is refused.
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        base = 16;
        digits.remove_prefix(2);
    }
    std::uint64_t out = 0;
    const auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), out, base);
    // The pointer test refuses trailing text such as "12ms". from_chars takes no sign for an
    // unsigned type and reports overflow through ec, so "-5" and a value beyond 64 bits end here
    // too, before the range test.
    if (digits.empty() || ec != std::errc() || ptr != digits.data() + digits.size()) {
        throw ParseError{line, "'" + std::string(key) + "' needs a whole number, not '" + std::string(v) + "'"};
    }
    if (out < lo || out > hi) {
        throw ParseError{line, "'" + std::string(key) + "' must lie between " + std::to_string(lo) + " and " +
                                   std::to_string(hi) + ", not " + std::string(v)};
    }
    return out;
}

// The upper bound always belongs to the range; loOpen says whether the lower one is left out. Thus
// with lo 0, 'rate' (open) refuses 0 while 'background' (closed) takes it.
double ParseReal(int line, std::string_view key, std::string_view v, double lo, double hi, bool loOpen) {
    const std::string s(v);
    char* end = nullptr;
    // strtod reports a range error only through errno and never resets it, so a value left by an
    // earlier call would look like a failure here.
    errno = 0;
    const double out = std::strtod(s.c_str(), &end);
    // strtod also reads "inf" and "nan", which isfinite turns away; a NaN would otherwise pass the
    // range test below, since every comparison with it is false. The end test refuses trailing
    // text such as "5s".
    if (s.empty() || end != s.c_str() + s.size() || errno == ERANGE || !std::isfinite(out)) {
        throw ParseError{line, "'" + std::string(key) + "' needs a number, not '" + s + "'"};
    }
    std::ostringstream range;
    range << (loOpen ? "above " : "from ") << lo << " up to " << hi;
    if ((loOpen ? out <= lo : out < lo) || out > hi) {
        throw ParseError{line, "'" + std::string(key) + "' must be " + range.str() + ", not " + s};
    }
    return out;
}

// One of the words of `choices`, in any case; the message for any other lists them in their order.
template <typename T, std::size_t N>
T ParseChoice(int line, std::string_view key, std::string_view v, const std::pair<const char*, T> (&choices)[N]) {
    // Only the input is lowered, so the words in a choices table must be written in lower case or
    // they can never match.
    const std::string l = Lower(v);
    std::string names;
    for (std::size_t i = 0; i < N; ++i) {
        if (l == choices[i].first) return choices[i].second;
        // Joins with commas and puts "or" before the last word: "yes or no", or "peaks, timer,
        // replay, silent or cascade". The list is complete when the throw is reached, because the
        // loop has then passed every choice.
        names += i == 0 ? "" : i + 1 == N ? " or " : ", ";
        names += choices[i].first;
    }
    throw ParseError{line, "'" + std::string(key) + "' must be " + names + ", not '" + std::string(v) + "'"};
}

bool ParseYesNo(int line, std::string_view key, std::string_view v) {
    static constexpr std::pair<const char*, bool> kYesNo[] = {{"yes", true}, {"no", false}};
    return ParseChoice(line, key, v, kYesNo);
}

// Turns "100:5:1, 200:8:0.5" into two peaks, at 100 and 200, in the order given. One bad item
// refuses the whole list, and the result is never empty.
std::vector<Peak> ParsePeaks(int line, std::string_view v) {
    std::vector<Peak> peaks;
    std::size_t pos = 0;
    // The bound includes v.size() so that an empty value, or the empty item after a trailing
    // comma, still gets one pass and is refused below instead of being skipped.
    while (pos <= v.size()) {
        const std::size_t comma = v.find(',', pos);
        const std::string_view item = Trim(v.substr(pos, comma == std::string_view::npos ? v.npos : comma - pos));
        const std::size_t c1 = item.find(':');
        // Without a first colon, c2 is npos as well, so the one test of c2 below covers both
        // missing colons. The last find in that test refuses a third colon.
        const std::size_t c2 = c1 == std::string_view::npos ? c1 : item.find(':', c1 + 1);
        if (item.empty() || c2 == std::string_view::npos || item.find(':', c2 + 1) != std::string_view::npos) {
            throw ParseError{line, "'peaks' needs a list of channel:width:weight, not '" + std::string(item) + "'"};
        }
        Peak p;
        // The position may be 0, but width and weight must be above 0.
        p.position = ParseReal(line, "peaks", Trim(item.substr(0, c1)), 0, 8191, false);
        p.sigma = ParseReal(line, "peaks", Trim(item.substr(c1 + 1, c2 - c1 - 1)), 0, 2000, true);
        p.weight = ParseReal(line, "peaks", Trim(item.substr(c2 + 1)), 0, 1e9, true);
        peaks.push_back(p);
        if (comma == std::string_view::npos) break;
        pos = comma + 1;
    }
    return peaks;
}

// A [module] block while it is being read. Only spec goes into the finished Bench; the other
// fields serve the checks and the replay loading. keyLines also tells whether a key was given at
// all, which a default value in spec could not show.
struct Block {
    DeviceSpec spec;
    std::map<std::string, int> keyLines;  // key -> line it was given on
    std::filesystem::path listModePath;   // `listmode`: a recording whose stream this module replays
    std::string listModeSerial;           // `listmode_serial`: the recorded module, default its own serial
    std::uintmax_t replayRoom = 0;        // replay bytes the bench may still take
};

void ApplyKey(Block& b, int line, const std::string& key, std::string_view value,
              const std::filesystem::path& baseDir) {
    // Each branch checks its value alone and stores it. Keys may come in any order, so rules that
    // join several keys wait for LoadListMode and CheckBlock, which run once the block is
    // complete.
    DeviceSpec& d = b.spec;
    if (key == "serial") {
        if (value.empty() || value.size() > 16) {
            throw ParseError{line, "'serial' must have 1 to 16 characters"};
        }
        d.serial = std::string(value);
    } else if (key == "description") {
        if (value.size() > 64) throw ParseError{line, "'description' must have at most 64 characters"};
        d.description = std::string(value);
    } else if (key == "usb_id") {
        d.usbId = static_cast<std::uint32_t>(ParseUnsigned(line, key, value, 0, 0xFFFFFFFFu));
    } else if (key == "type") {
        d.type = static_cast<std::uint32_t>(ParseUnsigned(line, key, value, 0, 0xFFFFFFFFu));
    } else if (key == "loc_id") {
        d.locId = static_cast<std::uint32_t>(ParseUnsigned(line, key, value, 0, 0xFFFFFFFFu));
    } else if (key == "id") {
        d.id = static_cast<int>(ParseUnsigned(line, key, value, 1, 8));
    } else if (key == "behind") {
        if (value.empty()) throw ParseError{line, "'behind' needs the serial of a module of this bench"};
        d.behind = std::string(value);
    } else if (key == "source") {
        static constexpr std::pair<const char*, Source> kSources[] = {{"peaks", Source::Peaks},
                                                                      {"timer", Source::Timer},
                                                                      {"replay", Source::Replay},
                                                                      {"silent", Source::Silent},
                                                                      {"cascade", Source::Cascade}};
        d.source = ParseChoice(line, key, value, kSources);
    } else if (key == "rate") {
        d.rate = ParseReal(line, key, value, 0, 1e9, true);
    } else if (key == "seed") {
        d.seed = ParseUnsigned(line, key, value, 0, UINT64_MAX);
    } else if (key == "replay") {
        if (value.empty()) throw ParseError{line, "'replay' needs a file path"};
        std::filesystem::path p{std::string(value)};
        // Relative paths start from baseDir, which LoadBenchFile sets to the bench file's own
        // folder, not from the working directory.
        if (p.is_relative()) p = baseDir / p;
        // Never a FIFO or a device (a link to /dev/zero would never end).
        orv::FileRead why;
        const int fd = orv::OpenForReading(p.string(), &why);
        if (fd < 0) {
            throw ParseError{line,
                             "replay file " + p.string() + " cannot be read: " +
                                 (why.status == orv::FileRead::Status::Missing ? std::strerror(ENOENT) : why.reason)};
        }
        struct stat st {};
        const bool sized = ::fstat(fd, &st) == 0;
        const auto size = sized ? static_cast<std::uintmax_t>(st.st_size) : 0;
        // The size is tested before the buffer is allocated, so a huge file is refused without
        // taking its memory. From here on the descriptor has to be closed before any throw.
        if (!sized || size > b.replayRoom) {
            ::close(fd);
            throw ParseError{line, "replay file " + p.string() + " is larger than the " + std::to_string(b.replayRoom) +
                                       " bytes left of the bench's " + std::to_string(kMaxReplayBytes) +
                                       " replay bytes"};
        }
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
        std::size_t got = 0;
        // read may return less than asked, so the loop goes on until the buffer is full. A signal
        // only causes a retry; an error or an early end of file leaves got short, which the test
        // after the close refuses. Bytes added to the file after fstat are not read.
        while (got < bytes.size()) {
            const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
        }
        ::close(fd);
        if (got != bytes.size()) throw ParseError{line, "replay file " + p.string() + " cannot be read"};
        d.replayPath = p;
        d.replayBytes = std::move(bytes);
    } else if (key == "listmode") {
        if (value.empty()) throw ParseError{line, "'listmode' needs the path of a list-mode file"};
        std::filesystem::path p{std::string(value)};
        if (p.is_relative()) p = baseDir / p;
        // Only the path is kept here. Which recorded module to take depends on 'serial' or
        // 'listmode_serial', which may come later in the block, so LoadListMode opens the file
        // when the block ends.
        b.listModePath = p;
    } else if (key == "listmode_serial") {
        if (value.empty()) throw ParseError{line, "'listmode_serial' needs the serial of a recorded module"};
        b.listModeSerial = std::string(value);
    } else if (key == "stray_every") {
        d.strayEvery = ParseUnsigned(line, key, value, 0, UINT64_MAX);
    } else if (key == "drop_every") {
        d.dropEvery = ParseUnsigned(line, key, value, 0, UINT64_MAX);
    } else if (key == "open_fails") {
        d.openFails = ParseYesNo(line, key, value);
    } else if (key == "already_open") {
        d.alreadyOpen = ParseYesNo(line, key, value);
    } else if (key == "wrong_id") {
        static constexpr std::pair<const char*, WrongId> kWrongIds[] = {{"no", WrongId::None},
                                                                        {"silent", WrongId::Silent},
                                                                        {"short", WrongId::Short},
                                                                        {"long", WrongId::Long},
                                                                        {"low_bits", WrongId::LowBits}};
        d.wrongId = ParseChoice(line, key, value, kWrongIds);
    } else if (key == "unplug_after") {
        d.unplugAfter = ParseReal(line, key, value, 0, 1e7, false);
    } else if (key == "peaks") {
        d.peaks = ParsePeaks(line, value);
    } else if (key == "background") {
        d.background = ParseReal(line, key, value, 0, 1, false);
    } else if (key == "decay") {
        d.decay = ParseReal(line, key, value, 0, 1e6, true);
    } else if (key == "coincidence") {
        d.coincidence = ParseReal(line, key, value, 0, 1, false);
    } else if (key == "cascade_share") {
        d.cascadeShare = ParseReal(line, key, value, 0, 1, false);
    } else if (key == "efficiency") {
        d.efficiency = ParseReal(line, key, value, 0, 1, false);
    } else if (key == "pair_peaks") {
        d.pairPeaks = static_cast<int>(ParseUnsigned(line, key, value, 1, 64));
    } else {
        // Unknown keys are errors, so a misspelt key cannot silently leave a default in force.
        throw ParseError{line, "unknown key '" + key + "'"};
    }
}

// A module replaying a recorded module's stream: the bytes of its data chunks in file order (the
// bytes the recording lacks, its gaps, are not there to send). A recording cut short gives what
// its whole blocks hold.
void LoadListMode(Block& b) {
    // Returns quietly for a block that uses no recording, which lets Parse call this for every
    // block.
    if (b.listModePath.empty()) {
        if (b.keyLines.count("listmode_serial"))
            throw ParseError{b.keyLines.at("listmode_serial"), "'listmode_serial' is given without 'listmode'"};
        return;
    }
    const int line = b.keyLines.at("listmode");
    DeviceSpec& d = b.spec;
    if (d.source != Source::Replay) throw ParseError{line, "'listmode' is given but the source is not replay"};
    // Both keys fill replayPath and replayBytes, so accepting both would let the recording
    // overwrite the file already read.
    if (b.keyLines.count("replay")) throw ParseError{line, "give either 'replay' or 'listmode', not both"};
    const std::string& path = b.listModePath.string();
    orv::FileListSource source(path);
    if (!source.Ok()) throw ParseError{line, "list-mode file " + path + " cannot be read: " + source.Error()};
    orv::ListModeReader reader(source);
    if (!reader.ReadHeader()) throw ParseError{line, "list-mode file " + path + ": " + reader.Problem()};
    // The recorded serial may differ from the simulated one: with serial = B and listmode_serial =
    // A, module B sends what A recorded.
    const std::string serial = b.listModeSerial.empty() ? d.serial : b.listModeSerial;
    int module = -1;
    std::string recorded;
    const auto& modules = reader.Header().Modules;
    for (std::size_t m = 0; m < modules.size(); ++m) {
        // The first match wins if the header repeats a serial. The loop does not stop there,
        // because it also collects every recorded serial for the message below.
        if (modules[m].SerialNumber == serial && module < 0) module = static_cast<int>(m);
        recorded += (recorded.empty() ? "" : ", ") + modules[m].SerialNumber;
    }
    if (module < 0)
        throw ParseError{line, "list-mode file " + path + " records no module " + serial + " (it records " +
                                   (recorded.empty() ? std::string("none") : recorded) + ")"};
    std::vector<std::uint8_t> bytes;
    std::vector<orv::ListChunk> chunks;
    while (reader.NextBlock(chunks)) {
        for (const orv::ListChunk& k : chunks) {
            // A chunk names its module by index into the header's module list, which is why the
            // serial was turned into an index first. Chunks of other modules or of another kind
            // add nothing to the stream.
            if (k.Kind != orv::ChunkKind::Data || k.Module != module) continue;
            // Tested before each insert, so the buffer never grows past the room left. Parse
            // relies on this when it subtracts the bytes used from that room.
            if (bytes.size() + k.Size > b.replayRoom)
                throw ParseError{line, "module " + serial + " of list-mode file " + path + " holds more than the " +
                                           std::to_string(b.replayRoom) + " bytes left of the bench's " +
                                           std::to_string(kMaxReplayBytes) + " replay bytes"};
            bytes.insert(bytes.end(), k.Bytes, k.Bytes + k.Size);
        }
    }
    // These are the fields that 'replay' fills too, so a finished spec has the same form whichever
    // key supplied the stream.
    d.replayPath = b.listModePath;
    d.replayBytes = std::move(bytes);
}

// Checks that need the whole block. A missing key has no line of its own, so those messages name
// the line of the [module] header.
void CheckBlock(const Block& b) {
    const DeviceSpec& d = b.spec;
    if (!b.keyLines.count("serial")) throw ParseError{d.line, "this module has no 'serial'"};
    if (!b.keyLines.count("id")) throw ParseError{d.line, "module " + d.serial + " has no 'id'"};
    // The message looks up the line of 'source', so this relies on Replay being set by that key
    // and never being the default in DeviceSpec.
    if (d.source == Source::Replay && !b.keyLines.count("replay") && !b.keyLines.count("listmode")) {
        throw ParseError{b.keyLines.at("source"), "source replay needs a 'replay' file or a 'listmode' file"};
    }
    if (d.source != Source::Replay && b.keyLines.count("replay")) {
        throw ParseError{b.keyLines.at("replay"), "'replay' is given but the source is not replay"};
    }
}

// Works in two stages: first it reads line by line, closing each block when the next header or the
// end of the text comes, then it checks the blocks against each other. Text without any [module]
// gives an empty bench, not an error.
Bench Parse(std::string_view text, const std::filesystem::path& baseDir) {
    std::vector<Block> blocks;
    int lineNo = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t nl = text.find('\n', pos);
        std::string_view raw = text.substr(pos, nl == std::string_view::npos ? text.npos : nl - pos);
        pos = nl == std::string_view::npos ? text.size() : nl + 1;
        // Counted before blank and comment lines are skipped, so messages match the numbering an
        // editor shows.
        ++lineNo;
        // Tested on the raw line, so a NUL inside a comment is refused too.
        if (raw.find('\0') != std::string_view::npos) throw ParseError{lineNo, "the line holds a NUL character"};
        // A '#' starts a comment anywhere on the line and there is no quoting, so no value can
        // contain one: "description = rack #2" gives "rack".
        const std::size_t hash = raw.find('#');
        const std::string_view line = Trim(hash == std::string_view::npos ? raw : raw.substr(0, hash));
        if (line.empty()) continue;
        if (line.front() == '[') {
            if (Lower(line) != "[module]") {
                throw ParseError{lineNo, "unknown section '" + std::string(line) + "' (only [module] opens a block)"};
            }
            std::uintmax_t room = kMaxReplayBytes;
            if (!blocks.empty()) {
                // A new header closes the block before it. LoadListMode must run before the room
                // is worked out, since it may add replay bytes that have to be counted.
                LoadListMode(blocks.back());
                CheckBlock(blocks.back());
                // What one module takes is gone for the next. If the first replays 100 MiB of the
                // 256 MiB, the second starts with 156 MiB. The subtraction cannot wrap, because
                // both ways of loading stay within replayRoom.
                room = blocks.back().replayRoom - blocks.back().spec.replayBytes.size();
            }
            if (blocks.size() == kMaxBenchModules) {
                throw ParseError{lineNo, "a bench holds at most " + std::to_string(kMaxBenchModules) +
                                             " modules (8 chains of 8 module IDs); this is one more"};
            }
            blocks.emplace_back();
            blocks.back().spec.line = lineNo;
            blocks.back().replayRoom = room;
            continue;
        }
        // Splits at the first '=', so a value may contain further ones, as a file name might.
        const std::size_t eq = line.find('=');
        if (eq == std::string_view::npos) throw ParseError{lineNo, "expected key = value"};
        // Keys are matched in any case, and keyLines holds them in lower case. The value keeps its
        // case, which matters for serials and paths.
        const std::string key = Lower(Trim(line.substr(0, eq)));
        const std::string_view value = Trim(line.substr(eq + 1));
        if (key.empty()) throw ParseError{lineNo, "expected key = value"};
        if (blocks.empty()) throw ParseError{lineNo, "'" + key + "' comes before the first [module]"};
        Block& b = blocks.back();
        // Refusing repeats here means that no key can overwrite an earlier value and that each key
        // has exactly one line to name in messages.
        if (const auto it = b.keyLines.find(key); it != b.keyLines.end()) {
            throw ParseError{lineNo, "'" + key + "' is given twice in this module (first on line " +
                                         std::to_string(it->second) + ")"};
        }
        ApplyKey(b, lineNo, key, value, baseDir);
        b.keyLines[key] = lineNo;
    }
    // No header follows the last block, so it is closed here with the same two steps in the same
    // order.
    if (!blocks.empty()) {
        LoadListMode(blocks.back());
        CheckBlock(blocks.back());
    }

    // Relations between blocks: unique serials, and cabling that is a set of simple chains.
    std::map<std::string, std::size_t> bySerial;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        // emplace keeps the existing entry, so on a repeat it points at the first block with that
        // serial. The error names the later line and mentions the earlier one.
        const auto [it, fresh] = bySerial.emplace(blocks[i].spec.serial, i);
        if (!fresh) {
            throw ParseError{blocks[i].keyLines.at("serial"),
                             "serial " + blocks[i].spec.serial + " is already used on line " +
                                 std::to_string(blocks[it->second].keyLines.at("serial"))};
        }
    }
    // Maps a serial to the index of the block that names it in 'behind', that is, the module it is
    // cabled behind. If A and B both say behind = X, B is refused because X already sits behind A.
    std::map<std::string, std::size_t> upstreamOf;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        const DeviceSpec& d = blocks[i].spec;
        if (d.behind.empty()) continue;
        const int line = blocks[i].keyLines.at("behind");
        if (!bySerial.count(d.behind)) throw ParseError{line, "no module of this bench has serial " + d.behind};
        if (d.behind == d.serial) throw ParseError{line, "a module cannot be cabled behind itself"};
        const auto [it, fresh] = upstreamOf.emplace(d.behind, i);
        if (!fresh) {
            throw ParseError{line, d.behind + " is already cabled behind " + blocks[it->second].spec.serial +
                                       " (line " + std::to_string(blocks[it->second].keyLines.at("behind")) + ")"};
        }
    }
    // Each module now names at most one other and is named by at most one, so the cabling can only
    // form chains or closed rings. Following the links from each block finds a ring: with A naming
    // B and B naming A, the walk from A comes back to A and stops.
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        std::set<std::size_t> seen{i};
        std::size_t cur = i;
        while (!blocks[cur].spec.behind.empty()) {
            // Cannot fail, because the loop before has checked that every 'behind' names a known
            // serial.
            cur = bySerial.at(blocks[cur].spec.behind);
            if (!seen.insert(cur).second) {
                throw ParseError{blocks[i].keyLines.at("behind"),
                                 "the cabling from " + blocks[i].spec.serial + " runs in a circle"};
            }
        }
    }

    Bench bench;
    // The specs are moved out only now, since the checks above read them through blocks. Devices
    // keep the order of the file.
    for (Block& b : blocks) bench.devices.push_back(std::move(b.spec));
    return bench;
}

}  // namespace

// Only ParseError becomes a message and an empty result; other exceptions, such as a failed
// allocation, pass through to the caller. error may be null, and on success it is cleared.
std::optional<Bench> ParseBench(std::string_view text, const std::filesystem::path& baseDir, std::string* error) {
    try {
        Bench b = Parse(text, baseDir);
        if (error) error->clear();
        return b;
    } catch (const ParseError& e) {
        if (error) *error = "line " + std::to_string(e.line) + ": " + e.message;
        return std::nullopt;
    }
}

std::optional<Bench> LoadBenchFile(const std::filesystem::path& path, std::string* error) {
    // A regular file only, read without waiting and up to a bound: a FIFO in its place must not
    // stop the start-up, nor a link to /dev/zero fill the memory.
    const orv::FileRead text = orv::ReadWholeFile(path.string(), kMaxBenchFileBytes);
    if (text.status != orv::FileRead::Status::Read) {
        // This failure has no line to name, so the message gives the path and adds the reason only
        // if there is one.
        if (error) {
            *error = "Bench file " + path.string() + " cannot be read" +
                     (text.reason.empty() ? std::string(".") : ": " + text.reason + ".");
        }
        return std::nullopt;
    }
    // The parser writes to a local string, so its message can be joined to the path even when the
    // caller passes no error. On success the caller's string is left as it was.
    std::string why;
    // The parent folder becomes baseDir: a bench at /benches/a.txt with "replay = run.bin" reads
    // /benches/run.bin. For a bare file name the parent is empty, and the path then counts from
    // the working directory.
    std::optional<Bench> b = ParseBench(text.bytes, path.parent_path(), &why);
    if (!b && error) *error = "Bench file " + path.string() + ", " + why;
    return b;
}

}  // namespace orv::sim
