#include "net/workingload.h"

#include <QRandomGenerator>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "net/bodygenerator.h"
#include "net/endpoint.h"
#include "net/httphead.h"
#include "platform/errors.h"
#include "platform/sjis.h"

namespace qv {

namespace {

// What a transfer holds back beyond its body at first (its heads), and the least body worth a
// connection.
constexpr std::int64_t kHeadReserve = 1024;
constexpr std::int64_t kLeastPiece = 64 * 1024;

}  // namespace

struct WorkingLoad::Flow {
  std::unique_ptr<Connection> conn;
  bool busy = false;      // a transfer runs and holds `reserved`
  bool closed = false;    // not begun again
  std::int64_t want = 0;  // body bytes asked for
  std::int64_t body = 0;  // body bytes received (download) or handed over (upload)
  std::int64_t reserved = 0;
  QByteArray head;  // the reply as far as it came, until its head ended
  bool headDone = false;
  bool requestSent = false;
  WireBytes done;              // of the flow's ended transfers
  std::int64_t ackedDone = 0;  // uploads: acknowledged by the peer, of ended transfers
};

struct WorkingLoad::Impl {
  WorkingLoad* q = nullptr;
  std::optional<Endpoint> target;
  Direction direction = Direction::Download;
  bool post = false;
  std::int64_t allowance = 0;
  std::int64_t piece = 0;
  std::int64_t reserved = 0;           // held by running transfers, moved by ended ones
  std::int64_t margin = kHeadReserve;  // the most a transfer moved beyond its body so far
  int completed = 0;
  int failed = 0;
  bool running = false;
  int generation = 0;  // start() calls: a flow begun again belongs to the load that ended it
  std::vector<std::unique_ptr<Flow>> flows;
  BodyGenerator generator;

  bool upload() const { return direction == Direction::Upload; }

  int alive() const {
    return int(std::count_if(flows.begin(), flows.end(), [](const auto& f) { return !f->closed; }));
  }

  // What is left, shared among the flows still alive.
  std::int64_t share() const { return (allowance - reserved) / std::max(1, alive()); }

  // A fresh connection for the flow's next transfer, if its share has room for one.
  void begin(int i, std::int64_t share) {
    Flow& f = *flows[i];
    const std::int64_t want = std::min(piece, share - margin);
    if (!running || want < kLeastPiece) return close(i);
    f.conn = std::make_unique<Connection>(*target, q->settings_);
    f.busy = true;
    f.want = want;
    f.body = 0;
    f.head.clear();
    f.headDone = f.requestSent = false;
    f.reserved = want + margin;
    reserved += f.reserved;
    Connection& c = *f.conn;
    c.onReady = [this, i] { send(i); };
    c.onWritable = [this, i] { pump(i); };
    c.onData = [this, i](const char* data, qint64 n) { read(i, data, n); };
    c.onEnded = [this, i](const std::optional<Text>& failure) { closedByPeer(i, failure); };
    c.open();
  }

  void send(int i) {
    Flow& f = *flows[i];
    const http::Request request = upload() ? http::Request{.method = post ? "POST" : "PUT", .bodyLength = f.want}
                                           : http::Request{.rangeLength = f.want};
    f.requestSent = true;
    f.conn->write(http::requestHead(*target, request));
    pump(i);
  }

  void pump(int i) {
    Flow& f = *flows[i];
    if (!upload() || !f.requestSent || !f.busy) return;
    if (!f.conn->writeBody(generator, f.body, f.want)) end(i, false, asSaid(f.conn->errorString()));
  }

  void read(int i, const char* data, qint64 n) {
    Flow& f = *flows[i];
    if (!f.busy) return;
    if (f.headDone) {
      f.body += n;
    } else {
      f.head.append(data, n);
      const http::StatusLine status = http::finalStatusLine(f.head);
      if (status.result == http::HeadResult::NeedMore) return;
      if (status.result == http::HeadResult::Invalid) {
        return end(i, false, upload() ? Text(TextCode::UploadNotHttp) : Text(TextCode::NotHttp));
      }
      if (status.status >= 300) {
        const Text refused = upload() ? Text(TextCode::UploadRefused).arg(QString::fromLatin1(status.line))
                                      : asSaid(sjis::decode(status.line));
        return end(i, false, refused, status.status);
      }
      // An upload's 2xx ends its transfer; a download's body follows its head.
      if (upload()) return end(i, true);
      const qsizetype headEnd = http::findHeadEnd(f.head);
      if (headEnd < 0) {
        if (f.head.size() > http::kMaxHeadBytes) end(i, false, TextCode::HeadTooLarge);
        return;
      }
      f.headDone = true;
      f.body += f.head.size() - headEnd;
      f.head.clear();
    }
    // A server that ignores the range is cut off at the count asked for.
    if (f.body >= f.want) end(i, true);
  }

  void closedByPeer(int i, const std::optional<Text>& failure) {
    const Flow& f = *flows[i];
    if (failure) return end(i, false, *failure);
    // A download without a length ends with its connection; anything else that closes failed.
    if (!upload() && f.headDone) return end(i, true);
    end(i, false, upload() ? Text(TextCode::UploadConnectionEnded).arg(f.body).arg(f.want) : TextCode::ConnectionReset);
  }

  // The transfer's connection goes, and what it moved is charged in place of what it held.
  void settle(Flow& f) {
    f.busy = false;
    f.conn->close();
    const WireBytes w = f.conn->wire();
    f.done += w;
    const std::int64_t acked = f.conn->wireAcked();
    f.ackedDone += acked >= 0 ? acked : w.sent;
    const std::int64_t moved = w.total();
    reserved += moved - f.reserved;
    margin = std::max(margin, moved - f.want);
  }

  void end(int i, bool ok, const Text& error = {}, int status = 0) {
    Flow& f = *flows[i];
    if (!f.busy) return;
    settle(f);
    ok ? ++completed : ++failed;
    if (!ok) {
      const int at = generation;
      if (q->onFlowFailed) q->onFlowFailed(i, error, status);
      // The handler may have started the load anew.
      if (at == generation) close(i);
      return;
    }
    // Begun again once the ended socket's signal has returned, unless the load was started anew.
    QTimer::singleShot(0, q, [this, i, at = generation] {
      if (at == generation && running && !flows[i]->closed) begin(i, share());
    });
  }

  void close(int i) {
    flows[i]->closed = true;
    if (alive() > 0 || !running) return;
    running = false;
    if (q->onEnded) q->onEnded();
  }
};

WorkingLoad::WorkingLoad(QObject* parent) : TransferUser(parent), d(new Impl) {
  d->q = this;
  d->generator.state = QRandomGenerator::global()->generate64();
}

WorkingLoad::~WorkingLoad() {
  d->running = false;
  delete d;
}

void WorkingLoad::setUploadPost(bool post) { d->post = post; }

void WorkingLoad::start(const QString& url, Direction direction, int flows, std::int64_t allowance,
                        std::int64_t piece) {
  Endpoint target = settings_.endpoint(url);
  stop();
  d->target = std::move(target);
  d->direction = direction;
  d->allowance = allowance;
  d->piece = piece;
  d->reserved = 0;
  d->margin = kHeadReserve;
  d->completed = d->failed = 0;
  d->flows.clear();
  ++d->generation;
  d->running = true;
  const int n = std::max(0, flows);
  for (int i = 0; i < n; ++i) d->flows.push_back(std::make_unique<Flow>());
  // Equal shares from the start: no flow takes what the others need.
  const std::int64_t share = n > 0 ? allowance / n : 0;
  for (int i = 0; i < n; ++i) d->begin(i, share);
}

int WorkingLoad::addFlow() {
  if (!d->running) return -1;
  d->flows.push_back(std::make_unique<Flow>());
  const int i = int(d->flows.size()) - 1;
  d->begin(i, d->share());
  return i;
}

void WorkingLoad::stop() {
  d->running = false;
  for (auto& f : d->flows) {
    if (f->busy) d->settle(*f);
    f->closed = true;
  }
}

bool WorkingLoad::running() const { return d->running; }
int WorkingLoad::flowCount() const { return int(d->flows.size()); }

std::int64_t WorkingLoad::flowBytes(int flow) const {
  if (flow < 0 || flow >= flowCount()) return 0;
  const Flow& f = *d->flows[size_t(flow)];
  if (d->upload()) {
    std::int64_t live = 0;
    if (f.busy) {
      const std::int64_t acked = f.conn->wireAcked();
      live = acked >= 0 ? acked : f.conn->wireWritten();
    }
    return f.ackedDone + live;
  }
  return f.done.received + (f.busy ? f.conn->wireRead() : 0);
}

std::optional<WorkingLoad::TcpStats> WorkingLoad::tcpStats(int flow) const {
  if (flow < 0 || flow >= flowCount()) return std::nullopt;
  const Flow& f = *d->flows[size_t(flow)];
  if (!f.busy) return std::nullopt;
  const auto info = f.conn->tcpInfo();
  if (!info) return std::nullopt;
  return TcpStats{info->rttUs, info->segsOut, info->totalRetrans, info->segsIn, info->outOfOrder};
}

WireBytes WorkingLoad::wireBytes() const {
  WireBytes sum;
  for (const auto& f : d->flows) {
    sum += f->done;
    if (f->busy) sum += f->conn->wire();
  }
  return sum;
}

std::int64_t WorkingLoad::bytesMoved() const { return wireBytes().total(); }

int WorkingLoad::completed() const { return d->completed; }
int WorkingLoad::failed() const { return d->failed; }

}  // namespace qv
