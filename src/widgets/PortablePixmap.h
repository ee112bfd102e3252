#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QImage>

#include <optional>

// Pictures kept as binary portable pixmaps ("P6", eight bits a sample): the build decodes the design's
// pictures into this form once, so showing one takes no decoder and no image plugin at start.
namespace PortablePixmap {

// The header and the samples of an opaque picture; empty for an empty one.
QByteArray bytesOf(const QImage &image);

// The picture of bytes in the form bytesOf writes, as a 32-bit image; none if the bytes are not
// exactly that: another form, a header out of bounds, or samples short or left over.
std::optional<QImage> imageOf(QByteArrayView bytes);

} // namespace PortablePixmap
