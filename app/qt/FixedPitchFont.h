#pragma once
// The font of the windows whose text must line up in columns (the device report, the GateSet
// editor): whatever fonts a machine has installed, every character takes the same width.
#include <QFont>
#include <QString>

namespace orv {

// `family` at `points`, bold when asked. The family is asked for with a typewriter style hint and
// fixed pitch; when what the installed fonts make of it is not monospace (a name can map to a
// proportional face, or to a face the font files do not mark as fixed), the system's fixed font
// takes its place at the same size and weight.
QFont FixedPitchFont(const QString& family, int points, bool bold);

// True when every character of `text` (line ends aside) has the same advance in `font` as it is
// really drawn, fallback faces for missing characters included.
bool IsMonospace(const QFont& font, const QString& text);

}  // namespace orv
