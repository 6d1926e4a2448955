/*
 * Formats matrices as bytes in memory, in three forms: text of the non-zero cells, a NumPy array
 * of the whole matrix, and a binary record to be appended to a companion file. The forms rest on
 * one cell order, row by row with x running fastest, so cell i lies at x = i % nx, y = i / nx.
 * Multi-byte numbers are written low byte first. The functions share no state and open no files; a
 * caller does the writing.
 */
#include "matrix/MatrixFiles.h"

#include <cstring>

#include "core/JsonWriter.h"

namespace orv {

namespace {
// Keeps the low 16 bits, low byte first: 300 becomes the bytes 2C 01.
void PutU16(std::string& out, unsigned v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>((v >> 8) & 0xFF);
}
void PutU32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}
}  // namespace

std::string MatrixCsvText(const MatrixCounts& m) {
    std::string out = "x,y,count\r\n";
    const int nx = m.Def.XChannels;
    for (std::size_t i = 0; i < m.Cells.size(); ++i) {
        if (m.Cells[i] == 0) continue;
        // With nx = 4, cell 9 is x 1, y 2.
        const auto x = static_cast<int>(i % static_cast<std::size_t>(nx));
        const auto y = static_cast<int>(i / static_cast<std::size_t>(nx));
        out += std::to_string(x) + ',' + std::to_string(y) + ',' + std::to_string(m.Cells[i]) + "\r\n";
    }
    return out;
}

std::string MatrixNpyBytes(const MatrixCounts& m) {
    std::string header = "{'descr': '<u4', 'fortran_order': False, 'shape': (" + std::to_string(m.Def.YChannels) +
                         ", " + std::to_string(m.Def.XChannels) + "), }";
    // Magic (6), version (2) and header length (2), then the header padded with blanks and ended
    // by a line feed so that the data starts at a multiple of 64 bytes.
    const std::size_t total = 10 + header.size() + 1;
    // A header of 60 characters gives total 71, so 57 blanks are added and the data starts at byte
    // 128.
    header.append((64 - total % 64) % 64, ' ');
    header += '\n';
    std::string out("\x93NUMPY\x01\x00", 8);
    // The stored length counts the padding and the line feed, but not the 10 bytes before the
    // header.
    PutU16(out, static_cast<unsigned>(header.size()));
    out += header;
    const std::size_t at = out.size();
    out.resize(at + m.Cells.size() * 4);
    static_assert(sizeof(std::uint32_t) == 4);
    // The cells are little-endian in memory already (the decoder requires a little-endian host).
    std::memcpy(out.data() + at, m.Cells.data(), m.Cells.size() * 4);
    return out;
}

std::string MatrixCompanionRecord(const MatrixCounts& m, const MatrixSaveFacts& facts) {
    std::uint64_t nonZero = 0;
    for (const std::uint32_t c : m.Cells) nonZero += c != 0;
    JsonWriter w;
    w.BeginObject();
    w.Member("name", m.Def.Name);
    w.Member("chain", static_cast<double>(m.Def.Chain));
    w.Member("params", static_cast<double>(m.Def.Params));
    w.Member("x_param", static_cast<double>(m.Def.XParam));
    w.Member("y_param", static_cast<double>(m.Def.YParam));
    w.Member("x_channels", static_cast<double>(m.Def.XChannels));
    w.Member("y_channels", static_cast<double>(m.Def.YChannels));
    w.Member("gated", m.Def.Gated);
    w.Member("events", static_cast<double>(m.Events));
    w.Member("data_log", facts.DataLog);
    w.Member("saved_utc", facts.SavedUtc);
    w.Member("time_s", facts.TimeSeconds);
    w.Member("cells", static_cast<double>(nonZero));
    w.EndObject();
    const std::string header = w.Take();
    std::string out = "MTRX";
    // The JSON length lets a reader step over the header, and its "cells" member tells how many
    // 8-byte entries follow (x and y in 2 bytes each, the count in 4), so the end of a record is
    // known without a closing mark.
    PutU32(out, static_cast<std::uint32_t>(header.size()));
    out += header;
    out.reserve(out.size() + nonZero * 8);
    const auto nx = static_cast<std::size_t>(m.Def.XChannels);
    for (std::size_t i = 0; i < m.Cells.size(); ++i) {
        if (m.Cells[i] == 0) continue;
        PutU16(out, static_cast<unsigned>(i % nx));
        PutU16(out, static_cast<unsigned>(i / nx));
        PutU32(out, m.Cells[i]);
    }
    return out;
}

}  // namespace orv
