#pragma once
// The data log's text: its first line and the block of one data selection of a spectrum, made
// from the spectrum rows alone. Save Data formats the window's spectrum table with these, and the
// offline sorter its own counts, so the two write the same bytes.
#include <optional>
#include <string>
#include <vector>

#include "core/SpcTable.h"

namespace orv {

// One data selection of a spectrum as a data-file block holds it: what the data log, the link and
// the exports write, from the one table of selections.
struct SelectionBlock {
    int Spectrum = 0;
    int Sel = 0;
    std::string ListText;            // the spectrum's text in the spectrum selection list
    const char* Label = "1/1";       // "1/1" ... "4/4"
    int Divisor = 1;                 // event values per channel of the selection
    int First = 0;                   // first channel of the selection in the spectrum's counts
    int Channels = 0;                // channels of the selection
    double Time = 0;                 // acquisition time in seconds
    const double* Counts = nullptr;  // Channels counts, unscaled
};

// Data files are Windows-1252 text, like the configuration and GateSet files: the names and the
// path are converted from the program's UTF-8, a character the code page cannot hold (in a path
// only: names come from 8-bit files and the editor, which refuses such characters) as "?".
// The first line of a data file: "// " and its path.
std::string DataLogFirstLine(const std::string& path);

// The block of data selection sel of row `spectrum` (ListText left empty); nothing when the
// selection has no acquisition time or the spectrum is not active. Throws OrvError 9 for a bad
// index.
std::optional<SelectionBlock> SelectionBlockFrom(const SpectrumCounts& rows, int spectrum, int sel);

// Appends the block's text (its header, the "_name selection" line and a count per line).
void AppendSelectionBlock(std::string& out, const SelectionBlock& b);

// A count as the data file writes it.
void AppendDataLogCount(std::string& out, double value);

// The spectra Save Data writes, from the rows the spectrum selection list gives in list order
// (-1 for an entry that is no spectrum): each once, where it is first listed.
std::vector<int> DataLogSpectra(const std::vector<int>& listed, int lastSpectrum);

}  // namespace orv
