#pragma once

#include <functional>

// What waits for the answer of the call whose body this thread runs
// (Responder::Scope): posts to the other pages of an event sent with
// App::emit_with_answer, so the caller's answer goes to the browser first.
namespace shell {

// Keeps post to run once the call is answered, right after the answer went;
// false (post left to the caller) when no call's scope is open on this
// thread or its call is answered already.
bool defer_past_answer(std::function<void()> post);

}  // namespace shell
