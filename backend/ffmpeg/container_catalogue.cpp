#include "ffmpeg/container_catalogue.hpp"

#include <algorithm>
#include <initializer_list>
#include <set>
#include <stdexcept>

#include "core/json_decode.hpp"
#include "core/json_limits.hpp"
#include "core/strict_json.hpp"

namespace trackweld::ffmpeg {

// Generated at build time from the data file (cmake/container_catalogue.cmake).
std::string_view embedded_container_catalogue_text_data();

namespace {

using decode::DecodeError;
using Json = nlohmann::json;

// The data file is a few kilobytes; a much larger one is a mistake, not a catalogue.
constexpr JsonLimits catalogue_limits{256 * 1024, 8};

// Every key of the object is one of `known`: a misspelt capability must not read as "not held".
void only_keys(const Json& object, std::string_view what, std::initializer_list<std::string_view> known) {
  for (const auto& item : object.items()) {
    if (std::find(known.begin(), known.end(), item.key()) == known.end()) {
      throw DecodeError(std::string(what) + ": unknown field `" + item.key() + "`");
    }
  }
}

const Json& object_field(const Json& object, std::string_view key) {
  const Json& value = decode::field(object, key);
  if (!value.is_object()) decode::wrong_type(key, value, "an object");
  return value;
}

std::vector<std::string> names(const Json& object, std::string_view key) {
  auto list = decode::as_string_list(decode::field(object, key), key);
  for (const auto& name : list) {
    if (name.empty()) throw DecodeError("`" + std::string(key) + "` holds an empty name");
  }
  return list;
}

// A required list of names (may be empty) with at least one name when `non_empty`.
std::vector<std::string> required_names(const Json& object, std::string_view key, bool non_empty) {
  auto list = names(object, key);
  if (non_empty && list.empty()) throw DecodeError("`" + std::string(key) + "` is empty");
  return list;
}

SubtitleRules decode_subtitles(const Json& value) {
  only_keys(value, "`subtitles`", {"copy", "notCopied", "textTo"});
  SubtitleRules rules;
  const Json& copy = decode::field(value, "copy");
  if (copy.is_string()) {
    if (copy.get_ref<const std::string&>() != "*") throw DecodeError("`copy`: expected a list of codecs or \"*\"");
    rules.copy_all = true;
  } else {
    rules.copy = names(value, "copy");
  }
  if (value.contains("notCopied")) {
    if (!rules.copy_all) throw DecodeError("`notCopied` is only read beside \"copy\": \"*\"");
    rules.not_copied = names(value, "notCopied");
  }
  const Json& text_to = decode::field(value, "textTo");
  if (!text_to.is_null()) rules.text_to = decode::as_string(text_to, "textTo");
  return rules;
}

LanguageCodes decode_language_codes(const Json& value) {
  only_keys(value, "`languageCodes`", {"style", "terminology", "spelled", "untaggable"});
  LanguageCodes codes;
  const std::string style = decode::required_string(value, "style");
  if (style == "639-2/T") codes.style = LanguageCodes::Style::Terminology;
  else if (style == "639-2/B") codes.style = LanguageCodes::Style::Bibliographic;
  else throw DecodeError("`style`: unknown variant `" + style + "`, expected one of `639-2/T`, `639-2/B`");
  if (value.contains("terminology")) codes.terminology = names(value, "terminology");
  if (value.contains("untaggable")) codes.untaggable = names(value, "untaggable");
  if (value.contains("spelled")) {
    for (const auto& item : object_field(value, "spelled").items()) {
      codes.spelled[item.key()] = decode::as_string(item.value(), item.key());
    }
  }
  return codes;
}

VideoLimits decode_video(const Json& value) {
  only_keys(value, "`video`", {"only", "refused"});
  VideoLimits limits;
  if (value.contains("only")) limits.only = required_names(value, "only", true);
  if (value.contains("refused")) limits.refused = names(value, "refused");
  if (limits.only && !limits.refused.empty()) throw DecodeError("`video`: `only` and `refused` together");
  return limits;
}

AudioCopyRules decode_audio(const Json& value) {
  only_keys(value, "`audio`", {"copy", "transcodeTo", "pcmTranscodeTo"});
  AudioCopyRules rules;
  rules.copy = required_names(value, "copy", true);
  rules.transcode_to = decode::required_string(value, "transcodeTo");
  rules.pcm_transcode_to = decode::optional_string(value, "pcmTranscodeTo");
  return rules;
}

OutputRules decode_output(const Json& row) {
  OutputRules rules;
  rules.muxer_named = decode::required_bool(row, "muxerNamed");
  rules.muxer_options = names(row, "muxerOptions");
  if (!rules.muxer_named && !rules.muxer_options.empty()) {
    throw DecodeError("`muxerOptions` without `muxerNamed`: the options follow the muxer's name");
  }
  decode::required_string(row, "label");  // how the page names it
  rules.keeps_its_own = decode::required_bool(row, "keepsItsOwn");
  rules.subtitles = decode_subtitles(object_field(row, "subtitles"));
  rules.attachments = decode::required_bool(row, "attachments");
  rules.chapters = decode::required_bool(row, "chapters");
  rules.timecode = decode::required_bool(row, "timecode");
  rules.language_codes = decode_language_codes(object_field(row, "languageCodes"));
  rules.title_tag = decode::required_string(row, "titleTag");
  if (rules.title_tag != "title" && rules.title_tag != "handler_name") {
    throw DecodeError("`titleTag`: unknown variant `" + rules.title_tag + "`, expected one of `title`, `handler_name`");
  }
  rules.keeps_title = decode::required_bool(row, "keepsTitle");
  rules.default_flag = decode::required_bool(row, "defaultFlag");
  const Json* flags = row.contains("trackFlags") ? &row.at("trackFlags") : nullptr;
  if (flags == nullptr || !flags->is_array() || flags->size() > 2) {
    throw DecodeError("`trackFlags`: expected a list of at most `audioDescription` and `commentary`");
  }
  for (const auto& flag : *flags) {
    bool& held = flag == "audioDescription" ? rules.audio_description_flag : rules.commentary_flag;
    if ((flag != "audioDescription" && flag != "commentary") || held) {
      throw DecodeError("`trackFlags`: `" + flag.dump() + "` is not `audioDescription` or `commentary`, once each");
    }
    held = true;
  }
  rules.negative_offset_by_edit = decode::required_bool(row, "negativeOffsetByEdit");
  rules.video = decode_video(object_field(row, "video"));
  return rules;
}

ContainerInfo decode_row(const Json& row) {
  decode::require_object(row, "container");
  ContainerInfo info;
  info.name = decode::required_string(row, "name");
  const std::string kind = decode::required_string(row, "kind");
  if (kind == "video") {
    info.kind = MediaKind::Video;
    only_keys(row, "row", {"name",      "kind",        "label",       "note",         "extensions",
                           "demuxers",  "muxer",       "muxerNamed",  "muxerOptions", "keepsItsOwn",
                           "subtitles", "attachments", "chapters",    "timecode",     "languageCodes",
                           "titleTag",  "keepsTitle",  "defaultFlag", "trackFlags",   "negativeOffsetByEdit",
                           "video",     "audio"});
  } else if (kind == "audio") {
    info.kind = MediaKind::Audio;
    only_keys(row, "row", {"name", "kind", "note", "extensions", "demuxers", "muxer", "audio"});
  } else {
    throw DecodeError("`kind`: unknown variant `" + kind + "`, expected one of `video`, `audio`");
  }
  if (row.contains("note")) decode::as_string(row["note"], "note");  // for the reader of the file only
  info.extensions = required_names(row, "extensions", true);
  for (const auto& extension : info.extensions) {
    if (std::any_of(extension.begin(), extension.end(),
                    [](char c) { return !(c >= 'a' && c <= 'z') && !(c >= '0' && c <= '9'); })) {
      throw DecodeError("`extensions`: `" + extension + "` is not a lowercase extension without its dot");
    }
  }
  info.demuxers = required_names(row, "demuxers", true);
  info.muxer = decode::optional_string(row, "muxer");
  if (row.contains("audio")) info.audio = decode_audio(object_field(row, "audio"));
  if (info.audio && !info.muxer) throw DecodeError("`audio` without a `muxer` to copy it with");
  if (info.kind == MediaKind::Video) {
    // Every video container is one an output may be written in: it needs all that an output needs.
    if (!info.muxer) decode::missing("muxer");
    if (!info.audio) decode::missing("audio");
    info.output = decode_output(row);
  }
  return info;
}

SubtitleKinds decode_subtitle_kinds(const Json& value) {
  only_keys(value, "`subtitleKinds`", {"text", "bitmap"});
  return {required_names(value, "text", true), required_names(value, "bitmap", true)};
}

}  // namespace

std::vector<std::string> ContainerInfo::format_args() const {
  if (!output || !output->muxer_named || !muxer) return {};
  std::vector<std::string> args = {"-f", *muxer};
  args.insert(args.end(), output->muxer_options.begin(), output->muxer_options.end());
  return args;
}

ContainerCatalogue::ContainerCatalogue(std::vector<ContainerInfo> containers, SubtitleKinds subtitle_kinds)
    : containers_(std::move(containers)), subtitle_kinds_(std::move(subtitle_kinds)) {
  for (const auto& info : containers_) {
    if (info.output) outputs_.push_back(&info);
  }
}

const ContainerInfo* ContainerCatalogue::find(std::string_view name) const {
  for (const auto& info : containers_) {
    if (info.name == name) return &info;
  }
  return nullptr;
}

const ContainerInfo* ContainerCatalogue::output_named(std::string_view name) const {
  const ContainerInfo* info = find(name);
  return info && info->output ? info : nullptr;
}

std::vector<std::string> ContainerCatalogue::extensions(MediaKind kind) const {
  std::vector<std::string> out;
  for (const auto& info : containers_) {
    if (info.kind == kind) out.insert(out.end(), info.extensions.begin(), info.extensions.end());
  }
  return out;
}

ContainerCatalogue decode_container_catalogue(std::string_view text) {
  auto parsed = parse_strict_json(text, catalogue_limits);
  if (!parsed) throw DecodeError("the container catalogue is not read: " + parsed.error());
  const Json& root = decode::require_object(*parsed, "container catalogue");
  only_keys(root, "the container catalogue", {"about", "subtitleKinds", "containers"});
  SubtitleKinds kinds = decode_subtitle_kinds(object_field(root, "subtitleKinds"));
  const Json& rows = decode::field(root, "containers");
  if (!rows.is_array() || rows.empty()) decode::wrong_type("containers", rows, "a list of containers");

  std::vector<ContainerInfo> containers;
  std::set<std::string> seen_names, seen_extensions;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const std::string where = "containers[" + std::to_string(i) + "]";
    try {
      ContainerInfo info = decode_row(rows[i]);
      if (!seen_names.insert(info.name).second) throw DecodeError("the name `" + info.name + "` is given twice");
      for (const auto& extension : info.extensions) {
        if (!seen_extensions.insert(extension).second) {
          throw DecodeError("the extension `" + extension + "` belongs to two containers");
        }
      }
      containers.push_back(std::move(info));
    } catch (const DecodeError& error) {
      throw DecodeError(where + ": " + error.what());
    }
  }
  return ContainerCatalogue(std::move(containers), std::move(kinds));
}

std::string_view embedded_container_catalogue_text() { return embedded_container_catalogue_text_data(); }

const ContainerCatalogue& container_catalogue() {
  // The text is the build's own: a catalogue that does not read is a build fault, found by the tests at once.
  static const ContainerCatalogue catalogue = [] {
    try {
      return decode_container_catalogue(embedded_container_catalogue_text());
    } catch (const DecodeError& error) {
      throw std::logic_error(std::string("the compiled-in container catalogue: ") + error.what());
    }
  }();
  return catalogue;
}

}  // namespace trackweld::ffmpeg
