// SPDX-License-Identifier: GPL-2.0-or-later
// Reading a record from a FIFO or pipe: never blocks on a missing writer,
// reads a present one to its end, up to the capacity, within the wait limit.
#include "base/exception.h"
#include "record/recordfile.h"
#include "support/hangguard.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <optional>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

using namespace brennix;

namespace {

// A program writing to a FIFO, as a shell redirection does: it waits in
// open() for a reader, writes `bytes`, keeps the FIFO open `holdMs`, closes
// it. The constructor returns once the writer waits in open(), which is
// where a real one is when the reader comes.
class FifoWriter {
public:
    FifoWriter(const QString &fifo, QByteArray bytes, int holdMs)
        : thread_([this, path = QFile::encodeName(fifo), bytes = std::move(bytes), holdMs] {
              tid_.store(pid_t(::syscall(SYS_gettid)));
              const int fd = ::open(path.constData(), O_WRONLY | O_CLOEXEC);
              if (fd < 0)
                  return;
              qint64 at = 0;
              while (at < bytes.size()) {
                  const ssize_t n = ::write(fd, bytes.constData() + at, size_t(bytes.size() - at));
                  if (n < 0 && errno == EINTR)
                      continue;
                  if (n <= 0)
                      break;
                  at += n;
              }
              std::this_thread::sleep_for(std::chrono::milliseconds(holdMs));
              ::close(fd);
          })
    {
        // The thread's current system call, from /proc.
        const auto inOpen = [this] {
            QFile call(QStringLiteral("/proc/self/task/%1/syscall").arg(tid_.load()));
            return tid_.load() > 0 && call.open(QIODevice::ReadOnly) &&
                   call.readAll().split(' ').value(0).toLong() == SYS_openat;
        };
        for (int i = 0; i < 5000 && !inOpen(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~FifoWriter() { thread_.join(); }

private:
    std::atomic<pid_t> tid_{0};
    std::thread thread_;
};

} // namespace

class RecordStreamTest : public QObject {
    Q_OBJECT

private slots:
    void fifos_data()
    {
        QTest::addColumn<bool>("writer");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("holdMs");      // how long the writer keeps the FIFO open after writing
        QTest::addColumn<QString>("failure"); // empty: the bytes are read
        const QString cannotOpen = QStringLiteral("Cannot open file %1");
        QTest::newRow("no writer") << false << QByteArray() << 0 << cannotOpen;
        QTest::newRow("writer") << true << QByteArray("Gold\r\n12\r\n") << 0 << QString();
        QTest::newRow("writer, slow to finish") << true << QByteArray("Gold\r\n") << 150 << QString();
        QTest::newRow("writer, more than a pipe holds")
            << true << QByteArray(200 * 1024, 'a') << 0 << QString();
        QTest::newRow("writer, past the capacity")
            << true << QByteArray(300 * 1024, 'a') << 0 << QStringLiteral("Text exceeds memo capacity");
        QTest::newRow("writer that keeps it open past the limit")
            << true << QByteArray("Gold\r\n") << 2000 << QStringLiteral("Stream read error");
    }
    void fifos()
    {
        QFETCH(bool, writer);
        QFETCH(QByteArray, bytes);
        QFETCH(int, holdMs);
        QFETCH(QString, failure);
        QTemporaryDir dir;
        const QString fifo = dir.filePath(QStringLiteral("record.BX"));
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        const int previousLimit = recordFileWaitLimit();
        setRecordFileWaitLimit(500);
        test::HangGuard hang("reading a FIFO record blocked", 30);
        std::optional<FifoWriter> program;
        if (writer)
            program.emplace(fifo, bytes, holdMs);

        QString thrown;
        QByteArray read;
        try {
            read = readRecordFile(fifo, 256 * 1024);
        } catch (const Exception &e) {
            thrown = e.message();
        }
        program.reset();
        setRecordFileWaitLimit(previousLimit);
        QCOMPARE(thrown, failure.contains(QLatin1String("%1")) ? failure.arg(fifo) : failure);
        if (failure.isEmpty())
            QCOMPARE(read, bytes);
    }
};

QTEST_GUILESS_MAIN(RecordStreamTest)
#include "recordstreamtest.moc"
