/*
 * Drives one curl easy transfer at a time through a curl multi handle and epoll. curl's socket
 * callback mirrors the sockets it wants into the epoll set and its timer callback records a
 * deadline; perform waits on epoll, feeds ready sockets and expired timeouts to
 * curl_multi_socket_action, and returns when the transfer's DONE message appears. Each wait is
 * capped at 100 ms so the interrupt check runs regularly, and optional hooks run around every
 * wait. State sits behind a unique_ptr because its address is curl's callback data and must
 * survive moves of Runtime.
 */
#include "morvex/http/runtime.hpp"

#include <cerrno>
#include <sys/epoll.h>
#include <unistd.h>

namespace morvex {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto interrupt_interval = std::chrono::milliseconds(100);

}  // namespace

struct Runtime::State {
    int epoll_fd = -1;
    CURLM* multi = nullptr;
    bool timer_armed = false;
    // Meaningful only while timer_armed is set.
    Clock::time_point deadline{};
    InterruptCheck interrupt_check;
    WaitHooks wait_hooks;

    State() = default;
    State(const State&) = delete;
    State& operator=(const State&) = delete;
    ~State() {
        // Cleaning the multi handle closes its connections and joins any
        // resolver thread; its socket callbacks still need the epoll fd.
        if (multi != nullptr) curl_multi_cleanup(multi);
        // Closed after the multi handle, whose cleanup may still call on_socket.
        if (epoll_fd >= 0) ::close(epoll_fd);
    }

    // For anything but removal, MOD is tried first and ADD only on ENOENT, so the first report of
    // a socket registers it and later reports update it.
    static int on_socket(CURL*, curl_socket_t socket, int what, void* user, void*) {
        auto* state = static_cast<State*>(user);
        if (what == CURL_POLL_REMOVE) {
            ::epoll_ctl(state->epoll_fd, EPOLL_CTL_DEL, socket, nullptr);
            return 0;
        }
        epoll_event event{};
        event.events = ((what & CURL_POLL_IN) != 0 ? EPOLLIN : 0u) | ((what & CURL_POLL_OUT) != 0 ? EPOLLOUT : 0u);
        event.data.fd = socket;
        if (::epoll_ctl(state->epoll_fd, EPOLL_CTL_MOD, socket, &event) != 0 && errno == ENOENT) {
            ::epoll_ctl(state->epoll_fd, EPOLL_CTL_ADD, socket, &event);
        }
        return 0;
    }

    // A timeout of -1 disarms; 0 arms a deadline of now, so the next wait does not block.
    static int on_timer(CURLM*, long timeout_ms, void* user) {
        auto* state = static_cast<State*>(user);
        state->timer_armed = timeout_ms >= 0;
        if (state->timer_armed) state->deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
        return 0;
    }

    // Waits for socket events, between the hooks; errno as epoll_wait left it.
    int wait(epoll_event* events, int capacity) const {
        // Whatever pause returns is handed back to resume.
        void* token = wait_hooks.pause != nullptr ? wait_hooks.pause() : nullptr;
        int ready = ::epoll_wait(epoll_fd, events, capacity, wait_budget_ms());
        // Saved because resume may overwrite errno, and perform reads it to spot EINTR.
        const int wait_errno = errno;
        if (wait_hooks.resume != nullptr) wait_hooks.resume(token);
        errno = wait_errno;
        return ready;
    }

    // A deadline 30 ms away gives 30, one 500 ms away gives 100, a passed one gives 0; unarmed
    // waits 100.
    int wait_budget_ms() const {
        if (!timer_armed) return static_cast<int>(interrupt_interval.count());
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left < 0) return 0;
        return static_cast<int>(std::min<long long>(left, interrupt_interval.count()));
    }
};

Result<Runtime> Runtime::create(InterruptCheck interrupt_check, WaitHooks wait_hooks) {
    auto state = std::make_unique<State>();
    state->epoll_fd = ::epoll_create1(EPOLL_CLOEXEC);
    if (state->epoll_fd < 0) return fail(Error::from_errno(errno));
    // Cleared so a stale errno is not reported; ENOMEM stands in when curl_multi_init leaves it
    // untouched.
    errno = 0;
    state->multi = curl_multi_init();
    if (state->multi == nullptr) return fail(Error::from_errno(errno != 0 ? errno : ENOMEM));
    curl_multi_setopt(state->multi, CURLMOPT_SOCKETFUNCTION, &State::on_socket);
    // The raw pointer stays valid because Runtime owns State through the unique_ptr for its whole
    // life.
    curl_multi_setopt(state->multi, CURLMOPT_SOCKETDATA, state.get());
    curl_multi_setopt(state->multi, CURLMOPT_TIMERFUNCTION, &State::on_timer);
    curl_multi_setopt(state->multi, CURLMOPT_TIMERDATA, state.get());
    state->interrupt_check = std::move(interrupt_check);
    state->wait_hooks = wait_hooks;
    return Runtime(std::move(state));
}

Runtime::Runtime(std::unique_ptr<State> state) noexcept : state_(std::move(state)) {}
Runtime::Runtime(Runtime&&) noexcept = default;
Runtime& Runtime::operator=(Runtime&&) noexcept = default;
Runtime::~Runtime() = default;

Result<CURLcode> Runtime::perform(CURL* transfer) {
    State& state = *state_;
    // The transfer is added on each call and removed before every return, done or interrupted.
    CURLMcode added = curl_multi_add_handle(state.multi, transfer);
    if (added != CURLM_OK) return fail(Error(curl_multi_strerror(added)));

    auto last_check = Clock::now();
    int running = 0;
    while (true) {
        epoll_event events[16];
        int ready = state.wait(events, 16);
        // Any other wait failure just runs the loop again with no events.
        bool signalled = ready < 0 && errno == EINTR;
        for (int i = 0; i < ready; ++i) {
            int flags = 0;
            if ((events[i].events & EPOLLIN) != 0) flags |= CURL_CSELECT_IN;
            if ((events[i].events & EPOLLOUT) != 0) flags |= CURL_CSELECT_OUT;
            // On an error or hang-up curl must still read (or write): the
            // failing socket call names the cause, where the error bit alone
            // only yields "select/poll returned error".
            if ((events[i].events & (EPOLLERR | EPOLLHUP)) != 0) {
                flags |= CURL_CSELECT_IN | CURL_CSELECT_OUT | CURL_CSELECT_ERR;
            }
            curl_multi_socket_action(state.multi, events[i].data.fd, flags, &running);
        }
        if (state.timer_armed && Clock::now() >= state.deadline) {
            // Disarmed before the call, since curl may re-arm the timer from inside it through
            // on_timer.
            state.timer_armed = false;
            curl_multi_socket_action(state.multi, CURL_SOCKET_TIMEOUT, 0, &running);
        }
        int queued = 0;
        // Every queued message is drained; those for other handles are dropped.
        while (CURLMsg* message = curl_multi_info_read(state.multi, &queued)) {
            if (message->msg == CURLMSG_DONE && message->easy_handle == transfer) {
                CURLcode result = message->data.result;
                curl_multi_remove_handle(state.multi, transfer);
                return result;
            }
        }
        auto now = Clock::now();
        // A signal forces an immediate check; otherwise it runs at most once per 100 ms.
        if (state.interrupt_check && (signalled || now - last_check >= interrupt_interval)) {
            last_check = now;
            if (state.interrupt_check()) {
                curl_multi_remove_handle(state.multi, transfer);
                return fail(Error::interrupted());
            }
        }
    }
}

}  // namespace morvex
