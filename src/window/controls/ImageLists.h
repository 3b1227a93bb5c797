#pragma once

#include <QIcon>

// The pictures of the toolbars, actions and side bar, drawn rather than shipped
// so that they stay crisp at any scale. Indexes are those of the image lists.
namespace ImageLists {

QIcon Img32(int index);
QIcon Img16(int index);

} // namespace ImageLists
