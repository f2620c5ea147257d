// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "decoder/decoderprotocol.h"
#include "decoding/decoderrun.h"
#include "picture/picturekind.h"

#include <QHash>
#include <QObject>
#include <QStringList>

#include <memory>

#include <sys/types.h>

class QSocketNotifier;

namespace brennix {

class DecoderServerRun;

// The program's side of a decoder server (the program `brennix-decode` for
// raster pictures, decoder/rasterserver.h, or `brennix-decode-metafile`,
// decoder/metafileserver.h): starts it from a held program file, passes it one
// request per picture over a local socket (decodermessages.h) and hears when
// each picture's child ends.
//
// The server is started in user, mount, PID, IPC and network namespaces of
// its own where the system allows them, else without; its environment holds
// only the variables named in the code (and those a test adds). It dies
// with the thread that started it, so it is started from the main thread
// (a picture load thread, pictureloadthread.h, starts the raster server
// from there before it starts; one it starts again after a loss goes with
// it, and the next picture after finds it gone and starts another). A
// server that dies ends every run it had (as crashed) and is started again
// for the next picture. The object is used by one thread at a time.
class DecoderServer : public QObject {
    Q_OBJECT
public:
    // `programFd` is the held decoder program, executed through its
    // descriptor; it stays owned by the caller and open while this lives.
    // `name` is the server's argv[0] (decoderprotocol::kRasterServerName or
    // kMetafileServerName).
    explicit DecoderServer(int programFd, const char *name = decoderprotocol::kRasterServerName,
                           QObject *parent = nullptr);
    // Kills the server and its children; runs still waiting end as crashed.
    ~DecoderServer() override;

    // Variables ("NAME=value") added to the server's environment: for tests.
    void setExtraEnvironment(const QStringList &variables);

    // Starts the server unless it runs. False, with the reason, when it
    // cannot be started.
    bool ensureRunning(QString *whyNot);
    bool isRunning() const { return pid_ > 0; }
    // The running server's process id (0 when none).
    pid_t processId() const { return pid_; }
    // Whether the running server's children see a private root; known once
    // it has said it is ready (waitUntilReady).
    bool hasPrivateRoot() const { return privateRoot_; }
    // Waits at most `milliseconds` for the server's Ready. False when it did
    // not come (the server died or is slow).
    bool waitUntilReady(int milliseconds);
    // Whether the server was given namespaces of its own.
    bool hasNamespaces() const { return namespaces_; }

    // One picture's run in a child of this server, for a picture of `kind`,
    // owned by the caller. The run starts its child when it is sent its
    // request.
    std::unique_ptr<DecoderServerRun> newRun(PictureKind kind);

    // Reads every message that has come, without waiting; a server found
    // gone ends its runs.
    void readMessages();
    int socket() const { return socket_; }

    // Kills the running server; the runs it had lose it (serverLost). For
    // tests.
    void killServer();

signals:
    // The server said it is ready.
    void ready();

private:
    friend class DecoderServerRun;
    bool send(quint32 type, quint32 run, const QByteArray &request, const int *fds, int fdCount);
    void serverGone();
    // Watches the socket from this object's thread's event loop, when
    // called on that thread.
    void watchSocket();
    void stopWatchingSocket();

    int programFd_;
    QByteArray name_;
    QStringList extraEnvironment_;
    pid_t pid_ = 0;
    int socket_ = -1;
    bool namespaces_ = false;
    bool ready_ = false;
    bool privateRoot_ = false;
    // Whether a run's memory is used again after its Ended: the raster
    // server's only. Its children are one thread each, whose mappings are
    // gone when it has reaped them; a metafile child's worker threads may
    // leave its mappings behind it for a moment, and a memory still mapped
    // writable cannot be frozen for a later picture.
    bool releasesMemories_;
    std::unique_ptr<QSocketNotifier> notifier_;
    quint32 nextRun_ = 1;
    // Every run alive, by number; not owned: a run leaves it when destroyed.
    QHash<quint32, DecoderServerRun *> runs_;
};

} // namespace brennix
