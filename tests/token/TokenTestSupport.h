#pragma once
// Helpers of the token tests: the demo card on SoftHSM2, capture of the token
// hooks, a scripted PIN prompt, and environment variables set for one test.

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/TestSupport.h"
#include "token/PinPrompt.h"
#include "token/TokenDiagnostics.h"

namespace veloris::test {

inline const std::string kSoftHsm = "/usr/lib/softhsm/libsofthsm2.so";
inline const std::string kDemoToken = "Veloris Demo";
inline const std::string kDemoPin = "123456";  // the demo card's published PIN

// A token label as PKCS#11 reports it: blank-padded to 32 characters.
inline std::string padded(const std::string& label) { return label + std::string(32 - label.size(), ' '); }

// Makes the demo card of scripts/make-demo-card.sh in dir, points
// SOFTHSM2_CONF at it and runs the further set-up commands in order. Returns
// what failed, or an empty text.
inline std::string makeDemoCard(const std::filesystem::path& dir,
                                const std::vector<std::vector<std::string>>& furtherSteps = {}) {
    const std::filesystem::path script = sourceDir() / "scripts" / "make-demo-card.sh";
    const auto made = run({script.string(), dir.string()});
    if (made.exitCode != 0)
        return "make-demo-card.sh: " + made.err;
    setenv("SOFTHSM2_CONF", (dir / "softhsm2.conf").c_str(), 1);
    for (const auto& step : furtherSteps) {
        const auto result = run(step);
        if (result.exitCode != 0)
            return step[0] + ": " + result.out + result.err;
    }
    return {};
}

// Collects every hook text while it lives.
class HookCapture {
public:
    HookCapture() {
        debugTexts().clear();
        errorTexts().clear();
        Norvik::setTokenDebugHook(&onDebug);
        Norvik::setTokenErrorHook(&onError);
    }
    ~HookCapture() {
        Norvik::setTokenDebugHook(nullptr);
        Norvik::setTokenErrorHook(nullptr);
    }
    HookCapture(const HookCapture&) = delete;
    HookCapture& operator=(const HookCapture&) = delete;

    const std::vector<std::string>& debug() const { return debugTexts(); }
    const std::vector<std::string>& errors() const { return errorTexts(); }
    bool hasDebug(const std::string& text) const { return contains(debugTexts(), text); }
    bool hasError(const std::string& text) const { return contains(errorTexts(), text); }
    void clear() {
        std::lock_guard<std::mutex> guard(textLock());
        debugTexts().clear();
        errorTexts().clear();
    }

private:
    static std::vector<std::string>& debugTexts() {
        static std::vector<std::string> texts;
        return texts;
    }
    static std::vector<std::string>& errorTexts() {
        static std::vector<std::string> texts;
        return texts;
    }
    // Texts may come from several threads at once (the card used by two).
    static std::mutex& textLock() {
        static std::mutex lock;
        return lock;
    }
    static void onDebug(const char* text) {
        std::lock_guard<std::mutex> guard(textLock());
        debugTexts().emplace_back(text);
    }
    static void onError(const char* text) {
        std::lock_guard<std::mutex> guard(textLock());
        errorTexts().emplace_back(text);
    }
    static bool contains(const std::vector<std::string>& texts, const std::string& text) {
        std::lock_guard<std::mutex> guard(textLock());
        for (const std::string& t : texts)
            if (t == text)
                return true;
        return false;
    }
};

// Answers PIN requests from a script: each entry a PIN, or nullopt for
// "cancelled". Records every request.
class ScriptedPinPrompt : public Norvik::PinPrompt {
public:
    explicit ScriptedPinPrompt(std::deque<std::optional<std::string>> answers = {}) : answers_(std::move(answers)) {}

    std::optional<Norvik::SecurePin> askPin(const Norvik::PinRequest& request) override {
        requests.push_back(request);
        if (answers_.empty())
            return std::nullopt;
        std::optional<std::string> answer = answers_.front();
        answers_.pop_front();
        if (!answer)
            return std::nullopt;
        Norvik::SecurePin pin;
        pin.assign(*answer);
        return pin;
    }
    void pinLocked(const Norvik::PinRequest& request) override { lockedNotices.push_back(request); }
    void add(std::optional<std::string> answer) { answers_.push_back(std::move(answer)); }

    std::vector<Norvik::PinRequest> requests;
    std::vector<Norvik::PinRequest> lockedNotices;

private:
    std::deque<std::optional<std::string>> answers_;
};

// Sets (or with nullopt removes) an environment variable until destroyed.
class ScopedEnv {
public:
    ScopedEnv(std::string name, const std::optional<std::string>& value) : name_(std::move(name)) {
        if (const char* old = std::getenv(name_.c_str()))
            old_ = old;
        apply(value);
    }
    ~ScopedEnv() { apply(old_); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    void apply(const std::optional<std::string>& value) {
        if (value)
            setenv(name_.c_str(), value->c_str(), 1);
        else
            unsetenv(name_.c_str());
    }
    std::string name_;
    std::optional<std::string> old_;
};

}  // namespace veloris::test
