#include "ui/picturepreview.h"

#include <QFileDialog>

namespace brennix {

void attachPicturePreview(QFileDialog &)
{
    // The preview pane arrives with the picture readers.
}

} // namespace brennix
