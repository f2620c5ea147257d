// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "base/exception.h"
#include "record/datatable.h"

#include <QByteArray>
#include <QString>

#include <zip.h>

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace brennix::fuzz {

// Reads `bytes` as a table, and every row as the record it stands for. A
// table may be refused with an Exception; anything else (a crash, a
// sanitizer report, another exception) is a finding.
inline int readTableOnce(const QByteArray &bytes)
{
    try {
        const DataTable table = DataTable::parse(bytes, QStringLiteral("fuzz"));
        for (const DataTableRow &row : table.rows()) {
            if (row.line < 1)
                __builtin_trap(); // every row knows its line
            // Every packed cell unpacked.
            (void)row.items();
            (void)row.file();
            (void)row.portrait();
            (void)row.emblem();
            (void)row.problem();
            try {
                (void)DataTable::record(row);
            } catch (const Exception &) {
            }
        }
    } catch (const Exception &) {
    }
    return 0;
}

// A zip package of `parts`, stored uncompressed (fast to make for every
// input, so the fuzzer's time goes to the readers).
inline QByteArray storedPackage(const std::vector<std::pair<const char *, QByteArray>> &parts)
{
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t *buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
    zip_t *archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
    zip_source_keep(buffer);
    for (const auto &[name, bytes] : parts) {
        zip_source_t *data = zip_source_buffer(archive, bytes.constData(), zip_uint64_t(bytes.size()), 0);
        const zip_int64_t index = zip_file_add(archive, name, data, 0);
        zip_set_file_compression(archive, zip_uint64_t(index), ZIP_CM_STORE, 0);
    }
    zip_close(archive);
    QByteArray result;
    zip_stat_t info;
    if (zip_source_open(buffer) == 0 && zip_source_stat(buffer, &info) == 0) {
        result.resize(qsizetype(info.size));
        zip_source_read(buffer, result.data(), info.size);
        zip_source_close(buffer);
    }
    zip_source_free(buffer);
    zip_error_fini(&error);
    return result;
}

// The input split at its first NUL: the first part and the rest.
inline std::pair<QByteArray, QByteArray> splitAtNul(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const qsizetype nul = bytes.indexOf('\0');
    if (nul < 0)
        return {bytes, QByteArray()};
    return {bytes.left(nul), bytes.mid(nul + 1)};
}

} // namespace brennix::fuzz
