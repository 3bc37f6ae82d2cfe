// The simulated bus. Interface <name> lives under the CAN_SIM_DIR folder as:
//   <name>/        one listening Unix SOCK_SEQPACKET socket per open endpoint, named "<pid>.<n>",
//                  and beside it ".<pid>.<n>.rx", the endpoint's receive record (below);
//   <name>.state   a small record mapped by every process: up or down, the count of down events,
//                  and a generation bumped whenever an endpoint joins or leaves.
// A writer keeps one connection to every other endpoint, rescanning the folder only when the
// generation moved, and sends each frame as one message on each without ever waiting: a receiver
// whose buffer is full loses the frame (as the kernel drops on a full receive queue), a receiver
// that vanished is forgotten. A reader accepts its incoming connections and receives through one
// epoll descriptor, which is the pollable fd(); filters and the error mask are applied there, per
// endpoint, as the kernel applies them per socket. Each connection keeps its sender's order.
// The receive record, mapped by the endpoint and by every writer connected to it, holds the
// endpoint's filters and error mask and its count of frames lost: a writer that finds the buffer
// full counts the frame there when the endpoint takes it, as the kernel counts a socket's drops.
//
// Why connections rather than one datagram socket per endpoint: a Unix datagram receive queue
// holds net.unix.max_dgram_qlen messages, 10 by default, so any burst of frames would be cut;
// a connected socket is bounded by its send buffer only (kSendBuffer below).
#include "backends.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/can/raw.h>
#include <net/if.h>
#include <sys/epoll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>

namespace plateforme::can::sim {

namespace {

// Shared by every process through mmap. All zeros is a valid record (up, no event, generation 0),
// so concurrent creators of the file need no lock: each grows it to full size before mapping it,
// and growing a file to the size it already has changes nothing.
struct EtatPartage {
    std::atomic<uint64_t> down;
    std::atomic<uint64_t> downEvents;
    std::atomic<uint64_t> generation;
};
static_assert(std::atomic<uint64_t>::is_always_lock_free, "shared between processes");

// An endpoint's receive record, shared with the writers that send to it. All zeros is a new
// endpoint's: no filter set (every data frame), no error frame, nothing lost. Only the endpoint's
// process writes the settings: a change fills the set not in use, then switches to it, so that a
// reader always reads a whole set, even one left by a process that died during a change.
struct ReceptionPartagee {
    struct Filtre {  // as af_can stores it: identifier already masked
        std::atomic<canid_t> id;
        std::atomic<canid_t> mask;
        std::atomic<uint32_t> inverse;
    };
    struct Reglage {
        std::atomic<can_err_mask_t> errorMask;
        std::atomic<uint32_t> filtresPoses;  // 0 until setFilters: every data frame
        std::atomic<uint32_t> nombre;
        Filtre filtres[CAN_RAW_FILTER_MAX];
    };
    std::atomic<uint32_t> drops;    // frames taken by the settings and lost to a full buffer
    std::atomic<uint32_t> version;  // the set in use is reglages[version % 2]
    Reglage reglages[2];
};
static_assert(std::atomic<uint32_t>::is_always_lock_free, "shared between processes");

bool prend(const ReceptionPartagee::Reglage& reglage, const can_frame& frame) {
    constexpr auto relaxed = std::memory_order_relaxed;
    if ((frame.can_id & CAN_ERR_FLAG) != 0) return (frame.can_id & reglage.errorMask.load(relaxed)) != 0;
    if (reglage.filtresPoses.load(relaxed) == 0) return true;
    const uint32_t nombre = std::min<uint32_t>(reglage.nombre.load(relaxed), CAN_RAW_FILTER_MAX);
    for (uint32_t i = 0; i < nombre; ++i) {
        const ReceptionPartagee::Filtre& filtre = reglage.filtres[i];
        if (((frame.can_id & filtre.mask.load(relaxed)) == filtre.id.load(relaxed)) != (filtre.inverse.load(relaxed) != 0))
            return true;
    }
    return false;
}

// True when the endpoint's filters and error mask take the frame. A set switched to during the
// reading may have been written over: it is read again.
bool prend(const ReceptionPartagee& reception, const can_frame& frame) {
    for (;;) {
        const uint32_t version = reception.version.load(std::memory_order_acquire);
        const bool pris = prend(reception.reglages[version % 2], frame);
        std::atomic_thread_fence(std::memory_order_acquire);
        if (reception.version.load(std::memory_order_relaxed) == version) return pris;
    }
}

// A receive record mapped into this process.
class Projection {
public:
    Projection() = default;
    Projection(Projection&& other) noexcept : reception_(std::exchange(other.reception_, nullptr)) {}
    Projection& operator=(Projection&& other) noexcept {
        std::swap(reception_, other.reception_);
        return *this;
    }
    ~Projection() {
        if (reception_ != nullptr) munmap(reception_, sizeof(ReceptionPartagee));
    }

    // Maps the record at path, created all zeros when `creer`; invalid with errno set on failure.
    static Projection ouvrir(const std::string& path, bool creer) {
        const Fd file(::open(path.c_str(), O_RDWR | O_CLOEXEC | (creer ? O_CREAT : 0), 0666));
        if (!file.valid() || (creer && ftruncate(file.get(), sizeof(ReceptionPartagee)) < 0)) return Projection();
        void* mapped = mmap(nullptr, sizeof(ReceptionPartagee), PROT_READ | PROT_WRITE, MAP_SHARED, file.get(), 0);
        return mapped == MAP_FAILED ? Projection() : Projection(static_cast<ReceptionPartagee*>(mapped));
    }

    bool valid() const { return reception_ != nullptr; }
    ReceptionPartagee& operator*() const { return *reception_; }
    ReceptionPartagee* operator->() const { return reception_; }

private:
    explicit Projection(ReceptionPartagee* reception) : reception_(reception) {}
    ReceptionPartagee* reception_ = nullptr;
};

// The receive record of the endpoint whose socket is at socketPath.
std::string cheminReception(const std::string& socketPath) {
    const size_t slash = socketPath.rfind('/');
    return socketPath.substr(0, slash + 1) + "." + socketPath.substr(slash + 1) + ".rx";
}

// Wakes a reader so that it looks at the interface state again; frames are sizeof(can_frame).
constexpr char kReveil = 'w';
// Per connection. A frame costs about 770 bytes of it, and the kernel caps the size at
// net.core.wmem_max: about 550 frames with its default of 208 KiB, 5,400 with 4 MiB. A real CAN
// socket's default receive buffer holds a few hundred.
constexpr int kSendBuffer = 2 << 20;

bool failWith(std::string* error, const std::string& what) {
    const int saved = errno;
    if (error != nullptr) *error = what + ": " + std::strerror(saved);
    errno = saved;
    return false;
}

bool socketAddress(const std::string& path, sockaddr_un& address) {
    address = sockaddr_un{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) {
        errno = ENAMETOOLONG;
        return false;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// A connection to the endpoint listening at path; an invalid Fd with errno set on failure.
Fd connectEndpoint(const std::string& path) {
    sockaddr_un address;
    if (!socketAddress(path, address)) return Fd();
    Fd connection(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (connection.valid()) {
        setsockopt(connection.get(), SOL_SOCKET, SO_SNDBUF, &kSendBuffer, sizeof kSendBuffer);
        if (connect(connection.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
            return connection;
    }
    return Fd();
}

// One interface of the simulated bus, as mapped by this process.
class Bus {
public:
    // Creates the interface's folder and state file when missing. nullptr with errno set (and
    // *error when given) on failure.
    static std::unique_ptr<Bus> attach(const std::string& simDir, const std::string& name, std::string* error) {
        if (name.empty() || name.size() >= IFNAMSIZ || name.find('/') != std::string::npos || name == "." ||
            name == "..") {
            errno = EINVAL;
            failWith(error, "interface name '" + name + "'");
            return nullptr;
        }
        const std::string folder = simDir + "/" + name;
        if (mkdir(folder.c_str(), 0777) < 0 && errno != EEXIST) {
            failWith(error, "simulated bus " + folder);
            return nullptr;
        }
        const std::string statePath = folder + ".state";
        const Fd file(::open(statePath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666));
        struct stat info {};
        if (!file.valid() || fstat(file.get(), &info) < 0 ||
            (info.st_size < static_cast<off_t>(sizeof(EtatPartage)) && ftruncate(file.get(), sizeof(EtatPartage)) < 0)) {
            failWith(error, "simulated bus state " + statePath);
            return nullptr;
        }
        void* mapped = mmap(nullptr, sizeof(EtatPartage), PROT_READ | PROT_WRITE, MAP_SHARED, file.get(), 0);
        if (mapped == MAP_FAILED) {
            failWith(error, "simulated bus state " + statePath);
            return nullptr;
        }
        return std::unique_ptr<Bus>(new Bus(folder, static_cast<EtatPartage*>(mapped)));
    }

    ~Bus() { munmap(etat_, sizeof(EtatPartage)); }
    Bus(const Bus&) = delete;
    Bus& operator=(const Bus&) = delete;

    EtatPartage& etat() { return *etat_; }
    const std::string& folder() const { return folder_; }

private:
    Bus(std::string folder, EtatPartage* etat) : folder_(std::move(folder)), etat_(etat) {}

    std::string folder_;
    EtatPartage* etat_;
};

// The sending side: a connection to every endpoint of the interface except `self`.
class Emetteur {
public:
    Emetteur(Bus& bus, std::string self) : bus_(bus), self_(std::move(self)) {}

    // Sends one message to every other endpoint, never waiting for any of them. False with errno
    // set when the endpoints of the interface could not be listed: the message went to nobody.
    bool send(const void* message, size_t size) {
        if (!refresh()) return false;
        for (auto peer = peers_.begin(); peer != peers_.end();) {
            if (::send(peer->second.connection.get(), message, size, MSG_DONTWAIT | MSG_NOSIGNAL) >= 0) {
                ++peer;
            } else if (errno == EAGAIN) {
                // That receiver's buffer is full: it loses this message, the others do not. A
                // frame its settings take is counted there.
                if (size == sizeof(can_frame) && prend(*peer->second.reception, *static_cast<const can_frame*>(message)))
                    peer->second.reception->drops.fetch_add(1, std::memory_order_relaxed);
                ++peer;
            } else {
                peer = peers_.erase(peer);  // the endpoint is gone
            }
        }
        return true;
    }

private:
    struct Pair {
        Fd connection;
        Projection reception;
    };

    bool refresh() {
        // Read before the scan: an endpoint that joins during it bumps the generation after
        // creating its socket, so it is found now or at the next send.
        const uint64_t generation = bus_.etat().generation.load();
        if (generation_ == generation) return true;
        DIR* dir = opendir(bus_.folder().c_str());
        if (dir == nullptr) return false;  // the known endpoints stay; the next send scans again
        bool complete = true;
        std::map<std::string, Pair> current;
        while (const dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name[0] == '.' || name == self_) continue;  // ".", "..", receive records, sockets still opening
            const auto known = peers_.find(name);
            bool again = false;
            Pair peer = known != peers_.end() ? std::move(known->second) : connectTo(name, again);
            if (peer.connection.valid())
                current.emplace(name, std::move(peer));
            else if (again)
                complete = false;
        }
        closedir(dir);
        peers_ = std::move(current);
        // An endpoint that could not be connected for now (no descriptor left, a full backlog)
        // loses this message, as with a full buffer, and is tried again at the next send.
        generation_ = complete ? std::optional<uint64_t>(generation) : std::nullopt;
        return true;
    }

    // A connection to the endpoint and its receive record; an invalid connection on failure, with
    // again set when it may succeed later.
    Pair connectTo(const std::string& name, bool& again) const {
        const std::string path = bus_.folder() + "/" + name;
        Pair peer{connectEndpoint(path), Projection()};
        if (peer.connection.valid()) {
            peer.reception = Projection::ouvrir(cheminReception(path), false);
            if (peer.reception.valid()) return peer;
            const int saved = errno;
            peer.connection = Fd();
            errno = saved;
        }
        if (errno == ECONNREFUSED) {  // nobody listens behind the name: its process was killed
            unlink(path.c_str());
            unlink(cheminReception(path).c_str());
        } else {
            again = errno != ENOENT;  // ENOENT: the endpoint has just left
        }
        return peer;
    }

    Bus& bus_;
    const std::string self_;
    std::optional<uint64_t> generation_;
    std::map<std::string, Pair> peers_;
};

class SimEndpoint : public CanEndpoint {
public:
    static std::unique_ptr<CanEndpoint> open(std::unique_ptr<Bus> bus, const std::string& interfaceName,
                                             std::string* error) {
        static std::atomic<unsigned> nextEndpoint{0};
        const std::string name = std::to_string(getpid()) + "." + std::to_string(nextEndpoint++);
        const std::string path = bus->folder() + "/" + name;
        // Bound under a hidden name and renamed once listening, so that a writer never finds a
        // socket that refuses connections and takes it for a dead one.
        const std::string opening = bus->folder() + "/." + name;
        sockaddr_un address;
        Fd listener(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        if (!listener.valid() || !socketAddress(opening, address)) {
            failWith(error, "simulated endpoint " + opening);
            return nullptr;
        }
        // Left by a killed process that had the same pid: a new record is a new file, since a
        // writer may still map the old one.
        unlink(opening.c_str());
        unlink(cheminReception(path).c_str());
        // Made before the socket is found by its name, which is when writers look for it.
        Projection reception = Projection::ouvrir(cheminReception(path), true);
        if (!reception.valid()) {
            failWith(error, "simulated endpoint " + cheminReception(path));
            return nullptr;
        }
        Fd epoll(epoll_create1(EPOLL_CLOEXEC));
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.fd = listener.get();
        if (bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) < 0 ||
            listen(listener.get(), SOMAXCONN) < 0 || !epoll.valid() ||
            epoll_ctl(epoll.get(), EPOLL_CTL_ADD, listener.get(), &event) < 0 ||
            rename(opening.c_str(), path.c_str()) < 0) {
            failWith(error, "simulated endpoint " + path);
            const int saved = errno;
            unlink(opening.c_str());
            unlink(cheminReception(path).c_str());
            errno = saved;
            return nullptr;
        }
        bus->etat().generation.fetch_add(1);
        const bool down = bus->etat().down.load() != 0;
        std::unique_ptr<CanEndpoint> endpoint(new SimEndpoint(std::move(bus), interfaceName, name, std::move(listener),
                                                              std::move(epoll), std::move(reception), down));
        // As the kernel does for a socket bound to a stopped interface, the first read reports
        // the down event, and the descriptor is ready for it at once.
        if (down) {
            const Fd self = connectEndpoint(path);
            if (self.valid()) ::send(self.get(), &kReveil, sizeof kReveil, MSG_DONTWAIT | MSG_NOSIGNAL);
        }
        return endpoint;
    }

    ~SimEndpoint() override {
        unlink(path_.c_str());
        unlink(cheminReception(path_).c_str());
        bus_->etat().generation.fetch_add(1);
    }

    int fd() const override { return epoll_.get(); }

    bool setFilters(const std::vector<can_filter>& filters) override {
        if (filters.size() > CAN_RAW_FILTER_MAX) {  // as the kernel refuses them
            errno = EINVAL;
            return false;
        }
        changerReglage([&](ReceptionPartagee::Reglage& reglage) {
            reglage.filtresPoses.store(1, std::memory_order_relaxed);
            reglage.nombre.store(static_cast<uint32_t>(filters.size()), std::memory_order_relaxed);
            for (size_t i = 0; i < filters.size(); ++i) {
                const can_filter& filter = filters[i];
                canid_t mask = filter.can_mask;
                // The extended flag in the mask with a standard identifier: standard frames only.
                if ((mask & CAN_EFF_FLAG) != 0 && (filter.can_id & CAN_EFF_FLAG) == 0)
                    mask &= CAN_SFF_MASK | CAN_EFF_FLAG | CAN_RTR_FLAG;
                ReceptionPartagee::Filtre& registered = reglage.filtres[i];
                registered.id.store(filter.can_id & mask, std::memory_order_relaxed);
                registered.mask.store(mask, std::memory_order_relaxed);
                registered.inverse.store((filter.can_id & CAN_INV_FILTER) != 0 ? 1 : 0, std::memory_order_relaxed);
            }
        });
        return true;
    }

    bool setErrorMask(can_err_mask_t mask) override {
        changerReglage([&](ReceptionPartagee::Reglage& reglage) {
            reglage.errorMask.store(mask & CAN_ERR_MASK, std::memory_order_relaxed);
        });
        return true;
    }

    uint32_t drops() const override { return reception_->drops.load(std::memory_order_relaxed); }

    int read(can_frame& frame, int timeoutMs) override {
        const Echeance echeance(timeoutMs);
        for (;;) {
            const uint64_t downEvents = bus_->etat().downEvents.load();
            if (downEvents != downEventsSeen_) {
                downEventsSeen_ = downEvents;
                errno = ENETDOWN;
                return -1;
            }
            epoll_event event;
            const int ready = epoll_wait(epoll_.get(), &event, 1, echeance.remainingMs());
            if (ready == 0) {
                errno = EAGAIN;
                return -1;
            }
            if (ready < 0) {
                if (errno == EINTR) continue;
                return -1;
            }
            if (event.data.fd == listener_.get())
                acceptPending();
            else if (receive(event.data.fd, frame))
                return sizeof frame;
        }
    }

    int write(const can_frame& frame) override {
        if (frame.len > CAN_MAX_DLEN) {
            errno = EINVAL;
            return -1;
        }
        if (bus_->etat().down.load() != 0) {
            errno = ENETDOWN;
            return -1;
        }
        return emetteur_.send(&frame, sizeof frame) ? static_cast<int>(sizeof frame) : -1;
    }

    const std::string& interfaceName() const override { return interfaceName_; }

private:
    // openedDown: the interface was down at the opening, which counts as a down event not yet read.
    SimEndpoint(std::unique_ptr<Bus> bus, std::string interfaceName, const std::string& name, Fd listener, Fd epoll,
                Projection reception, bool openedDown)
        : bus_(std::move(bus)),
          interfaceName_(std::move(interfaceName)),
          path_(bus_->folder() + "/" + name),
          listener_(std::move(listener)),
          epoll_(std::move(epoll)),
          reception_(std::move(reception)),
          emetteur_(*bus_, name),
          downEventsSeen_(bus_->etat().downEvents.load() - (openedDown ? 1 : 0)) {}

    // Fills the set of settings not in use from the one in use, changed by `change`, then switches
    // to it. The writers read the record at any time; only this endpoint writes it.
    template <typename Change>
    void changerReglage(const Change& change) {
        constexpr auto relaxed = std::memory_order_relaxed;
        const std::lock_guard<std::mutex> lock(reglageMutex_);
        const uint32_t version = reception_->version.load(relaxed);
        const ReceptionPartagee::Reglage& courant = reception_->reglages[version % 2];
        ReceptionPartagee::Reglage& suivant = reception_->reglages[(version + 1) % 2];
        // A reader that sees any of the writes below also sees the version it read move on.
        std::atomic_thread_fence(std::memory_order_release);
        suivant.errorMask.store(courant.errorMask.load(relaxed), relaxed);
        suivant.filtresPoses.store(courant.filtresPoses.load(relaxed), relaxed);
        const uint32_t nombre = courant.nombre.load(relaxed);
        suivant.nombre.store(nombre, relaxed);
        for (uint32_t i = 0; i < nombre; ++i) {
            suivant.filtres[i].id.store(courant.filtres[i].id.load(relaxed), relaxed);
            suivant.filtres[i].mask.store(courant.filtres[i].mask.load(relaxed), relaxed);
            suivant.filtres[i].inverse.store(courant.filtres[i].inverse.load(relaxed), relaxed);
        }
        change(suivant);
        reception_->version.store(version + 1, std::memory_order_release);
    }

    void acceptPending() {
        for (;;) {
            Fd connection(accept4(listener_.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
            if (!connection.valid()) return;
            epoll_event event{};
            event.events = EPOLLIN;
            event.data.fd = connection.get();
            if (epoll_ctl(epoll_.get(), EPOLL_CTL_ADD, connection.get(), &event) == 0)
                inbound_.emplace(connection.get(), std::move(connection));
        }
    }

    // One message from a sender; true when it is a frame this endpoint accepts.
    bool receive(int connection, can_frame& frame) {
        can_frame received;
        const ssize_t got = recv(connection, &received, sizeof received, MSG_DONTWAIT);
        if (got == static_cast<ssize_t>(sizeof received)) {
            if (!prend(*reception_, received)) return false;
            frame = received;
            return true;
        }
        if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) {  // the sender closed
            epoll_ctl(epoll_.get(), EPOLL_CTL_DEL, connection, nullptr);
            inbound_.erase(connection);
        }
        return false;  // a wake-up: the loop looks at the interface state again
    }

    const std::unique_ptr<Bus> bus_;
    const std::string interfaceName_;
    const std::string path_;
    const Fd listener_;
    const Fd epoll_;
    const Projection reception_;
    Emetteur emetteur_;
    // Reading side, used by the thread that reads.
    uint64_t downEventsSeen_;
    std::map<int, Fd> inbound_;
    // Settings changed from any thread.
    std::mutex reglageMutex_;
};

// Sends one message to every endpoint of the interface, from a process that may have none.
bool broadcast(Bus& bus, const void* message, size_t size) { return Emetteur(bus, std::string()).send(message, size); }

}  // namespace

std::unique_ptr<CanEndpoint> open(const std::string& simDir, const std::string& interfaceName, std::string* error) {
    std::unique_ptr<Bus> bus = Bus::attach(simDir, interfaceName, error);
    return bus ? SimEndpoint::open(std::move(bus), interfaceName, error) : nullptr;
}

bool setInterfaceUp(const std::string& simDir, const std::string& interfaceName, bool up) {
    const std::unique_ptr<Bus> bus = Bus::attach(simDir, interfaceName, nullptr);
    if (!bus) return false;
    EtatPartage& etat = bus->etat();
    if (up)
        etat.down.store(0);
    else if (etat.down.exchange(1) == 0)
        etat.downEvents.fetch_add(1);
    // Readers blocked in read() must see the change now. The change itself is made: a reader
    // that missed the wake-up sees it at its next read.
    broadcast(*bus, &kReveil, sizeof kReveil);
    return true;
}

bool interfaceUp(const std::string& simDir, const std::string& interfaceName) {
    const std::unique_ptr<Bus> bus = Bus::attach(simDir, interfaceName, nullptr);
    return bus && bus->etat().down.load() == 0;
}

bool injectErrorFrame(const std::string& simDir, const std::string& interfaceName, const can_frame& errorFrame) {
    if ((errorFrame.can_id & CAN_ERR_FLAG) == 0 || errorFrame.len > CAN_MAX_DLEN) {
        errno = EINVAL;
        return false;
    }
    const std::unique_ptr<Bus> bus = Bus::attach(simDir, interfaceName, nullptr);
    if (!bus) return false;
    // A stopped controller raises nothing.
    if (bus->etat().down.load() != 0) {
        errno = ENETDOWN;
        return false;
    }
    return broadcast(*bus, &errorFrame, sizeof errorFrame);
}

}  // namespace plateforme::can::sim
