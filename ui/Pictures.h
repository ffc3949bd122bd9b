// The pictures of the desktop program, drawn at run time: the 16 x 16
// pictures of the main window's buttons and the application icon.
#pragma once

#include <QIcon>

namespace quirla {

QIcon OpenFolderPicture(); // an opened yellow folder with a green arrow
QIcon PagesPicture();      // two overlapping document pages
QIcon ThumbnailsPicture(); // four small pages, the last one turned
QIcon RotatePicture();     // a curved blue arrow
QIcon CrossPicture();      // a red cross
QIcon ApplicationIcon();   // a page with a curved arrow, in several sizes

} // namespace quirla
