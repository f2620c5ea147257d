// SPDX-License-Identifier: GPL-2.0-or-later
#include "record/tablereaders.h"

#include "base/privatefiles.h"

namespace brennix {

// Fetches the library's entry function, checks that its table matches this program's layout, then
// reads through it.
DataTable readTable(const QString &path, const SheetChoice &sheet)
{
    const PrivateLibraryEntry library = privateLibraryEntry(kTableReadersLibrary, kTableReadersEntry);
    const TableReaders *readers = reinterpret_cast<TableReadersEntry>(library.entry)();
    // Null is tested before the fields; differing sizes would break the DataTable returned by
    // value.
    if (!readers || readers->version != kTableReadersVersion || readers->tableSize != sizeof(DataTable) ||
        readers->rowSize != sizeof(DataTableRow) || !readers->read)
        throw mismatchedLibraryError(library.path);
    return readers->read(path, sheet);
}

} // namespace brennix
