#pragma once
// Pictures of the graph for the logbook: the graph as it stands (trace, axis numbers, region text)
// with a caption line below it, as a PNG image or an SVG drawing.
#include <vector>
#include <QImage>
#include <QString>

#include "core/FileIo.h"

class QWidget;

namespace orv {

// The graph drawn into an image with the caption under it.
QImage GraphPictureImage(QWidget& graph, const QString& caption);
// Writes the picture to path: SVG when the name ends in ".svg" (any case), else PNG, replacing
// only a regular file and none of `keep` (the program's own files). On failure returns false and
// says in *error what failed and what to do.
bool SaveGraphPicture(QWidget& graph, const QString& caption, const QString& path, QString* error,
                      const std::vector<FileIdentity>& keep = {});

}  // namespace orv
