// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "record/datatable.h"

#include <QString>

#include <cstddef>

namespace brennix {

// The table readers (DataTable::read and parse, the CSV parser and the
// workbook readers under them, with libcsv and libzip) are a library of
// their own, beside the decoder programs (base/privatefiles.h): the program
// loads it only when it reads a table, so that its start maps none of it.
// The tests and fuzzers link the readers directly.

// The library's file and the one function it gives: extern "C"
// `const TableReaders *brennix_table_readers()`.
constexpr char kTableReadersLibrary[] = "libbrennix-tables.so";
constexpr char kTableReadersEntry[] = "brennix_table_readers";

// What the library gives. The table's classes are handed across as they
// are, so the library must be the one built with the program: the version
// and the sizes tell.
struct TableReaders {
    int version;
    std::size_t tableSize;
    std::size_t rowSize;
    DataTable (*read)(const QString &path, const SheetChoice &sheet);
};
constexpr int kTableReadersVersion = 1;

using TableReadersEntry = const TableReaders *(*)();

// DataTable::read through the library, loaded the first time a table is
// read. Throws as DataTable::read does, and LibraryLoadError when the
// library cannot be loaded.
DataTable readTable(const QString &path, const SheetChoice &sheet = {});

} // namespace brennix
