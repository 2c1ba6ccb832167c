#pragma once

#include <string>
#include <utility>

// The extensions' audio playback: the media instance this process names in
// its sessions. The audio commands and their HTTP clients join later; no
// session exists until then.
namespace velquist_lib::commands::extension_audio {

class ExtensionAudioMediaState {
 public:
  explicit ExtensionAudioMediaState(std::string media_instance_id)
      : media_instance_id_(std::move(media_instance_id)) {}

  const std::string& media_instance_id() const { return media_instance_id_; }

 private:
  const std::string media_instance_id_;
};

}  // namespace velquist_lib::commands::extension_audio
