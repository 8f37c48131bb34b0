/*
 * Sends webhook POSTs through libcurl's multi interface on one thread. deliverAsync() queues a
 * Pending under the mutex and wakes the loop; run() takes the queue, start() gives each entry a
 * Transfer and adds its easy handle to the multi handle, and finishDone() turns finished transfers
 * into outcomes for their callbacks. The mutex guards queued_ and stopping_, while running_
 * belongs to the thread in run(). deliverWebhook() puts a blocking wait on top of the same path.
 */
#include "webhooks/delivery.h"

#include <curl/curl.h>

#include <cctype>
#include <functional>
#include <future>
#include <mutex>
#include <system_error>
#include <unordered_map>

#include "util/crypto.h"
#include "util/quote.h"

namespace kelvra::webhooks {

namespace {

// The ninth redirect is still followed; the tenth redirect answer in a row fails the delivery.
constexpr long kMaxRedirectsFollowed = 9;
// Upper limit of one wait in run(); wake() or socket activity ends it sooner.
constexpr int kPollMillis = 1000;

struct EasyCleanup {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct ListCleanup {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct UrlCleanup {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

// curl_global_init must come before other curl use and is not thread-safe in every build, hence
// the call_once.
void initCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Lets a library message follow a colon: "Connection refused" becomes "connection refused". The
// cast is needed because std::tolower is undefined for negative values.
std::string lowerFirst(std::string text) {
    if (!text.empty())
        text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
    return text;
}

DeliveryOutcome buildFailure(std::string cause) {
    return {DeliveryOutcome::Kind::BuildFailed, lowerFirst(std::move(cause)), 0};
}

// The request cannot be made when curl cannot parse the URL (for example: no host).
std::optional<std::string> urlProblem(const std::string& url) {
    std::unique_ptr<CURLU, UrlCleanup> parsed(curl_url());
    if (!parsed)
        return "out of memory";
    // Flags of 0 make curl refuse a URL without a scheme, such as "example.com/hook", instead of
    // guessing one.
    CURLUcode rc = curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0);
    if (rc != CURLUE_OK)
        return curl_url_strerror(rc);
    return std::nullopt;
}

// One POST on its own easy handle; lives until its outcome has been taken.
class Transfer {
  public:
    Transfer(const Delivery& delivery, std::chrono::milliseconds timeout)
        : delivery_(delivery), timeout_(timeout) {}

    // Ready for the multi handle, or the reason the request cannot be made.
    std::optional<DeliveryOutcome> prepare() {
        if (auto problem = urlProblem(delivery_.hook.URL))
            return buildFailure(*problem);
        easy_.reset(curl_easy_init());
        headers_.reset(requestHeaders());
        if (!easy_ || !headers_)
            return buildFailure("out of memory");
        if (auto set = configure(); set != CURLE_OK)
            return buildFailure(curl_easy_strerror(set));
        return std::nullopt;
    }

    CURL* handle() const { return easy_.get(); }

    // Needs the easy handle still alive. A 500 answer is Responded too; delivered() judges the
    // status.
    DeliveryOutcome finish(CURLcode result) const {
        long status = 0;
        curl_easy_getinfo(easy_.get(), CURLINFO_RESPONSE_CODE, &status);
        // Stopping at the first byte of the final body is how the body is left unread.
        if (result == CURLE_OK || (result == CURLE_WRITE_ERROR && bodyArrived_))
            return {DeliveryOutcome::Kind::Responded, "", status};
        return transportFailure(cause(result));
    }

    DeliveryOutcome transportFailure(const std::string& cause) const {
        return {DeliveryOutcome::Kind::TransportFailed,
                "Post " + quotedText(currentUrl()) + ": " + cause, 0};
    }

  private:
    // Returning 0 for a non-empty chunk makes curl abort with CURLE_WRITE_ERROR; the flag lets
    // finish() tell this intended stop from a failure. curl does not pass on the bodies of
    // redirects it follows.
    static std::size_t stopAtBody(char*, std::size_t, std::size_t, void* self) {
        static_cast<Transfer*>(self)->bodyArrived_ = true;
        return 0;
    }

    // The caller owns the list. The signature covers the same string that configure() hands to
    // curl as the body; the two must stay the same bytes.
    curl_slist* requestHeaders() const {
        curl_slist* list = nullptr;
        auto append = [&list](const std::string& line) {
            if (curl_slist* grown = curl_slist_append(list, line.c_str()))
                list = grown;
            else
                curl_slist_free_all(std::exchange(list, nullptr));
        };
        append("Content-Type: application/json");
        // curl would otherwise hold back bodies over 1 KiB for a "100 Continue".
        append("Expect:");
        if (list && !delivery_.hook.Secret.empty())
            append("X-Kelvra-Signature: " +
                   signatureHeader(delivery_.hook.Secret, *delivery_.body));
        return list;
    }

    // The options are all set, in the listed order, before the loop returns the first error code.
    // curl keeps only pointers to the body, the header list, errorText_ and this object, so none
    // of them may move or be freed before the transfer ends.
    CURLcode configure() {
        CURL* e = easy_.get();
        const std::string& body = *delivery_.body;
        errorText_[0] = '\0';
        for (CURLcode rc : {
                 curl_easy_setopt(e, CURLOPT_URL, delivery_.hook.URL.c_str()),
                 curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https"),
                 curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https"),
                 curl_easy_setopt(e, CURLOPT_POST, 1L),
                 curl_easy_setopt(e, CURLOPT_POSTFIELDS, body.data()),
                 curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE,
                                  static_cast<curl_off_t>(body.size())),
                 curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers_.get()),
                 curl_easy_setopt(e, CURLOPT_USERAGENT, "Kelvra-Webhook/1"),
                 curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L),
                 curl_easy_setopt(e, CURLOPT_MAXREDIRS, kMaxRedirectsFollowed),
                 curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout_.count())),
                 curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L),
                 curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Transfer::stopAtBody),
                 curl_easy_setopt(e, CURLOPT_WRITEDATA, this),
                 curl_easy_setopt(e, CURLOPT_ERRORBUFFER, errorText_),
             }) {
            if (rc != CURLE_OK)
                return rc;
        }
        return CURLE_OK;
    }

    // The URL of the request that failed: the subscription's own unless a redirect moved on.
    std::string currentUrl() const {
        long redirects = 0;
        char* effective = nullptr;
        curl_easy_getinfo(easy_.get(), CURLINFO_REDIRECT_COUNT, &redirects);
        curl_easy_getinfo(easy_.get(), CURLINFO_EFFECTIVE_URL, &effective);
        return redirects > 0 && effective ? effective : delivery_.hook.URL;
    }

    std::string cause(CURLcode result) const {
        long osErrno = 0;
        curl_easy_getinfo(easy_.get(), CURLINFO_OS_ERRNO, &osErrno);
        switch (result) {
            case CURLE_OPERATION_TIMEDOUT:
                return "client timeout exceeded while awaiting headers";
            case CURLE_TOO_MANY_REDIRECTS:
                // Keep this number at kMaxRedirectsFollowed + 1.
                return "stopped after 10 redirects";
            case CURLE_COULDNT_CONNECT:
                if (osErrno != 0)
                    return lowerFirst(std::generic_category().message(static_cast<int>(osErrno)));
                break;
            default:
                break;
        }
        // The buffer is still empty when curl had no detail to add; its general message for the
        // code is used then.
        return lowerFirst(errorText_[0] != '\0' ? errorText_ : curl_easy_strerror(result));
    }

    const Delivery& delivery_;
    std::chrono::milliseconds timeout_;
    std::unique_ptr<CURL, EasyCleanup> easy_;
    std::unique_ptr<curl_slist, ListCleanup> headers_;
    char errorText_[CURL_ERROR_SIZE] = {};
    bool bodyArrived_ = false;
};

// A delivery that never started because the loop had stopped.
DeliveryOutcome stoppedFailure(const std::string& url) {
    return {DeliveryOutcome::Kind::TransportFailed,
            "Post " + quotedText(url) + ": delivery loop stopped", 0};
}

}  // namespace

void DeliveryLoop::MultiCleanup::operator()(void* multi) const {
    curl_multi_cleanup(static_cast<CURLM*>(multi));
}

// What one delivery needs until its callback has run. The transfer refers to delivery, so it is
// declared later and thus destroyed first.
struct DeliveryLoop::Pending {
    Delivery delivery;
    std::chrono::milliseconds timeout;
    std::function<void(DeliveryOutcome)> done;
    std::unique_ptr<Transfer> transfer;
};

DeliveryLoop::DeliveryLoop() : multi_((initCurlOnce(), curl_multi_init())) {}

// Defined here because Pending is incomplete in the header. running_ is declared after multi_, so
// its easy handles are freed first.
DeliveryLoop::~DeliveryLoop() = default;

void DeliveryLoop::deliverAsync(Delivery delivery, std::function<void(DeliveryOutcome)> done,
                                std::chrono::milliseconds timeout) {
    auto pending =
        std::make_unique<Pending>(Pending{std::move(delivery), timeout, std::move(done), nullptr});
    {
        std::lock_guard lock(mu_);
        if (!stopping_) {
            queued_.push_back(std::move(pending));
            pending = nullptr;
        }
    }
    // Still set only when the loop had stopped. The callback runs on the caller's thread and
    // outside the lock, so one that submits again cannot deadlock on mu_.
    if (pending)
        return pending->done(stoppedFailure(pending->delivery.hook.URL));
    wake();
}

void DeliveryLoop::deliverAsync(const db::Webhook& hook, std::string body,
                                std::function<void(DeliveryOutcome)> done,
                                std::chrono::milliseconds timeout) {
    deliverAsync({hook, std::make_shared<const std::string>(std::move(body))}, std::move(done),
                 timeout);
}

// Does not wait for run() to return. Nothing clears the flag, so a stopped loop stays stopped.
void DeliveryLoop::stop() {
    {
        std::lock_guard lock(mu_);
        stopping_ = true;
    }
    wake();
}

// curl_multi_wakeup may be called from any thread, and a call made just before curl_multi_poll
// still ends that poll, so a submission in between is not missed.
void DeliveryLoop::wake() {
    if (multi_)
        curl_multi_wakeup(multi_.get());
}

void DeliveryLoop::run() {
    for (;;) {
        std::vector<std::unique_ptr<Pending>> arrived;
        bool stopping = false;
        {
            // Flag and queue are read under one lock: once stopping_ is seen, deliverAsync()
            // queues nothing more, so arrived holds the last entries.
            std::lock_guard lock(mu_);
            stopping = stopping_;
            arrived.swap(queued_);
        }
        if (stopping) {
            for (auto& pending : arrived)
                pending->done(stoppedFailure(pending->delivery.hook.URL));
            return failAll("delivery loop stopped");
        }
        for (auto& pending : arrived)
            start(std::move(pending));
        int active = 0;
        if (!multi_ || curl_multi_perform(multi_.get(), &active) != CURLM_OK)
            return failAll("delivery loop failed");
        finishDone();
        curl_multi_poll(multi_.get(), nullptr, 0, kPollMillis, nullptr);
    }
}

void DeliveryLoop::start(std::unique_ptr<Pending> pending) {
    if (!multi_)
        return pending->done(buildFailure("out of memory"));
    // The Pending stays at one heap address when its unique_ptr moves into running_, so the
    // reference to its delivery remains valid.
    pending->transfer = std::make_unique<Transfer>(pending->delivery, pending->timeout);
    if (auto refused = pending->transfer->prepare())
        return pending->done(std::move(*refused));
    CURL* handle = pending->transfer->handle();
    if (CURLMcode rc = curl_multi_add_handle(multi_.get(), handle); rc != CURLM_OK)
        return pending->done(pending->transfer->transportFailure(curl_multi_strerror(rc)));
    running_.emplace(handle, std::move(pending));
}

void DeliveryLoop::finishDone() {
    int queued = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi_.get(), &queued)) {
        if (msg->msg != CURLMSG_DONE)
            continue;
        auto found = running_.find(msg->easy_handle);
        if (found == running_.end())
            continue;
        std::unique_ptr<Pending> pending = std::move(found->second);
        running_.erase(found);
        // The message is valid only until its handle is removed, so the result is read first. The
        // removal must in turn precede the end of pending, which frees the easy handle.
        DeliveryOutcome outcome = pending->transfer->finish(msg->data.result);
        curl_multi_remove_handle(multi_.get(), msg->easy_handle);
        pending->done(std::move(outcome));
    }
}

// Handles leave the multi handle before clear() frees them. A callback that submits again touches
// queued_, not the map being walked here.
void DeliveryLoop::failAll(std::string_view cause) {
    for (auto& [handle, pending] : running_) {
        curl_multi_remove_handle(multi_.get(), handle);
        pending->done(pending->transfer->transportFailure(std::string(cause)));
    }
    running_.clear();
}

// The 32-byte MAC gives 64 hex digits, so the value has 71 characters.
std::string signatureHeader(std::string_view secret, std::string_view body) {
    return "sha256=" + crypto::toHex(crypto::hmacSha256(secret, body));
}

// Must not be called on the loop's thread, for example from a callback: the running loop could not
// go on to set the promise that get() waits for. The body is copied because the queued delivery
// needs its own string.
DeliveryOutcome deliverWebhook(DeliveryLoop& loop, const db::Webhook& hook, std::string_view body,
                               std::chrono::milliseconds timeout) {
    std::promise<DeliveryOutcome> outcome;
    auto ended = outcome.get_future();
    loop.deliverAsync(
        hook, std::string(body),
        [&outcome](DeliveryOutcome result) { outcome.set_value(std::move(result)); }, timeout);
    return ended.get();
}

}  // namespace kelvra::webhooks
