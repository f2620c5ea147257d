#include "export/panelexport.h"

// Placeholder body so the window builds; the export command replaces it.
namespace brennix {
void exportPanel(QWidget *, FileDialog &) {}
} // namespace brennix
