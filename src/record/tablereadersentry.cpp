// SPDX-License-Identifier: GPL-2.0-or-later
// The table readers' library (record/tablereaders.h): its one exported
// function.
#include "record/tablereaders.h"

extern "C" __attribute__((visibility("default"))) const brennix::TableReaders *brennix_table_readers()
{
    static const brennix::TableReaders readers{brennix::kTableReadersVersion, sizeof(brennix::DataTable),
                                               sizeof(brennix::DataTableRow), &brennix::DataTable::read};
    return &readers;
}
