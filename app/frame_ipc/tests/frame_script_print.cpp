// Prints the delivery scripts of a table of channel messages, one per line, for
// frame_script_node_test.mjs: raw bytes 0, 7 and 255; no bytes; every byte value; a JSON string
// with quotes and escapes; a JSON object. The runner is called `run`.
#include <cstdio>
#include <string>

#include "app/frame_ipc/frame_channel.hpp"

int main() {
  using plivor::app::host::ChannelBody;
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  const ChannelBody bodies[] = {
      ChannelBody::raw(std::string("\x00\x07\xff", 3)), ChannelBody::raw(""), ChannelBody::raw(all),
      ChannelBody::json(R"("say \"hi\"\n\u00e9")"), ChannelBody::json(R"({"a":[1,2],"b":null})"),
  };
  std::size_t index = 0;
  for (const ChannelBody& body : bodies) {
    const std::string script = plivor::app::frame_ipc::channel_delivery_script("run", 4294967295u, index++, body);
    std::printf("%s\n", script.c_str());
  }
  return 0;
}
