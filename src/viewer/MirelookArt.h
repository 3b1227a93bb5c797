#pragma once

#include <QIcon>

class QObject;
class TImageList;

// The viewer's pictures, drawn here so that they stay sharp and need no files.
namespace MirelookArt {

// ImageList1: 32 x 32 pictures; 0 web site, 1 feedback, 2 help, 3 home.
TImageList *createImageList1(QObject *parent);

// The program icon in the usual sizes.
QIcon programIcon();

} // namespace MirelookArt
