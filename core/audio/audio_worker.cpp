/*
 * Carries a request from a coroutine to the worker's queue and brings the answer back through a
 * one-shot slot made for that call. Each failure on the way becomes its own fixed text.
 */
#include "core/audio/audio_worker.hpp"

#include <boost/asio/experimental/awaitable_operators.hpp>

#include "core/runtime/timeout.hpp"

namespace plivor::audio {

namespace asio = boost::asio;

AudioCallContext audio_call_context(const plugins::DesktopServiceRequest& request) {
  return AudioCallContext{request.plugin_id, request.plugin_dir, request.data_dir,
                          request.generation, request.client,     request.stopped};
}

AudioWorker::AudioWorker(AudioQueue::Sender queue, runtime::Clock& clock)
    : queue_(std::make_shared<AudioQueue::Sender>(std::move(queue))), clock_(&clock) {}

asio::awaitable<AudioReply> AudioWorker::request(AudioCallContext context, std::string method,
                                                 nlohmann::json params, bool notification_sound) const {
  auto [reply, answer] = runtime::OneShot<AudioReply>::create();
  AudioRequest request{std::move(context), std::move(method), std::move(params), notification_sound,
                       std::move(reply)};
  if (!queue_->send(std::move(request))) co_return std::unexpected(std::string(audio_busy_text));
  auto got = co_await runtime::with_timeout(*clock_, audio_reply_limit, answer.recv());
  // Two layers are unwrapped: an empty outer result means the time ran out, an empty inner one
  // that the reply's sender went away without answering.
  if (!got) co_return std::unexpected(std::string(audio_timeout_text));
  if (!*got) co_return std::unexpected(std::string(audio_stopped_text));
  co_return std::move(**got);
}

std::pair<AudioWorker, AudioQueue::Receiver> make_audio_queue(runtime::Clock& clock) {
  auto [sender, receiver] = AudioQueue::create(audio_queue_capacity);
  return {AudioWorker(std::move(sender), clock), std::move(receiver)};
}

}  // namespace plivor::audio
