#include "storage/builtin_presets.hpp"

namespace trackweld::storage {

Result<std::vector<Preset>> load_builtin_presets(const std::vector<BuiltinPresetEntry>& entries) {
  std::vector<Preset> presets;
  presets.reserve(entries.size());
  for (const auto& entry : entries) {
    auto preset = parse_preset_text(entry.json_text);
    if (!preset) {
      return fail(AppError::preset("bundled '" + std::string(entry.key) + "' invalid: " + preset.error()));
    }
    if (preset->schema_version != supported_preset_schema) {
      return fail(AppError::preset("bundled '" + std::string(entry.key) + "' uses unsupported schemaVersion " +
                                   preset->schema_version));
    }
    presets.push_back(std::move(*preset));
  }
  return presets;
}

// The documents as they ship. In "default" and "empty" the replace groups carry no `enabled` key on
// purpose: they are served that way, and the UI's settings reader fills the default in later.
const std::vector<BuiltinPresetEntry>& builtin_preset_entries() {
  static const std::vector<BuiltinPresetEntry> entries = {
    {"default", R"json({
  "schemaVersion": "1.0",
  "trackweldVersion": "0.1.0",
  "name": "default",
  "description": "Базовый пресет: Video _ Audio, рядом с аудио, shortest",
  "createdAt": "2026-05-10T00:00:00Z",
  "settings": {
    "schemaVersion": "1.0",
    "formula": [
      {
        "id": "video",
        "uid": "p-default-1"
      },
      {
        "id": "separator",
        "uid": "p-default-2"
      },
      {
        "id": "audio",
        "uid": "p-default-3"
      }
    ],
    "tokenSettings": {
      "separator": {
        "char": "_"
      },
      "counter": {
        "start": 1,
        "step": 1,
        "padding": 3,
        "scope": "per-task"
      },
      "today": {
        "format": "YYyMMmDDd",
        "customFormat": ""
      },
      "duration": {
        "format": "hms",
        "source": "effective"
      },
      "fps": {
        "format": "with_suffix",
        "source": "video"
      },
      "prjName": {
        "mode": "custom",
        "customText": "NAME",
        "sourceFile": "video"
      },
      "customText1": {
        "text": ""
      },
      "customText2": {
        "text": ""
      },
      "video": {
        "wrapInParens": false,
        "replaceSpaces": " ",
        "replace": {
          "from": "_",
          "to": " "
        }
      },
      "audio": {
        "wrapInParens": false,
        "replaceSpaces": " ",
        "replace": {
          "from": "_",
          "to": " "
        }
      }
    },
    "outputMode": "near_audio",
    "customOutputPath": "",
    "durationMode": "shortest",
    "longestExtensionMode": "natural",
    "audioPolicy": "auto",
    "forcedTranscodeBitrateKbps": 256,
    "forcedTranscodeCodec": "aac",
    "conflictPolicy": "block"
  },
  "tasksTemplate": [
    {
      "enabled": true
    }
  ]
})json"},
    {"with-counter", R"json({
  "schemaVersion": "1.0",
  "trackweldVersion": "0.1.0",
  "name": "with-counter",
  "description": "Counter - Video - Audio — гарантия уникальности имён",
  "createdAt": "2026-05-15T19:12:35.696Z",
  "settings": {
    "schemaVersion": "1.0",
    "formula": [
      {
        "id": "counter",
        "uid": "p-cnt-5"
      },
      {
        "id": "separator",
        "uid": "p-cnt-4"
      },
      {
        "id": "video",
        "uid": "p-cnt-1"
      },
      {
        "id": "separator",
        "uid": "p-cnt-2"
      },
      {
        "id": "audio",
        "uid": "p-cnt-3"
      }
    ],
    "tokenSettings": {
      "separator": {
        "char": "-"
      },
      "counter": {
        "start": 1,
        "step": 1,
        "padding": 2,
        "scope": "per-task"
      },
      "today": {
        "format": "YYyMMmDDd",
        "customFormat": ""
      },
      "duration": {
        "format": "hms",
        "source": "effective"
      },
      "fps": {
        "format": "with_suffix",
        "source": "video"
      },
      "prjName": {
        "mode": "custom",
        "customText": "NAME",
        "sourceFile": "video"
      },
      "customText1": {
        "text": ""
      },
      "customText2": {
        "text": ""
      },
      "video": {
        "wrapInParens": false,
        "replaceSpaces": " ",
        "replace": {
          "enabled": false,
          "from": "_",
          "to": " "
        }
      },
      "audio": {
        "wrapInParens": false,
        "replaceSpaces": " ",
        "replace": {
          "enabled": true,
          "from": "_",
          "to": " "
        }
      }
    },
    "outputMode": "near_audio",
    "customOutputPath": "",
    "durationMode": "shortest",
    "longestExtensionMode": "natural",
    "audioPolicy": "auto",
    "forcedTranscodeBitrateKbps": 256,
    "forcedTranscodeCodec": "aac",
    "conflictPolicy": "block"
  },
  "tasksTemplate": [
    {
      "enabled": true
    }
  ]
})json"},
    {"normal-workflow", R"json({
  "schemaVersion": "1.0",
  "trackweldVersion": "0.1.0",
  "name": "normal-workflow",
  "description": "Counter - (Video) - FPS - Audio - v1 — обычный рабочий процесс",
  "createdAt": "2026-05-15T19:06:05.298Z",
  "settings": {
    "schemaVersion": "1.0",
    "formula": [
      {
        "id": "counter",
        "uid": "78e3cb7a-27aa-415f-bec0-d0afd7ddce25"
      },
      {
        "id": "separator",
        "uid": "f83c6309-7468-459e-9c62-167c39d8d129"
      },
      {
        "id": "video",
        "uid": "9300b00c-b240-46f5-a3b5-8dc4cf7bb71c"
      },
      {
        "id": "separator",
        "uid": "495773e8-c382-464a-adda-6bf8b5bcf927"
      },
      {
        "id": "fps",
        "uid": "50de641a-674e-4ce0-a0d0-bb108ccaaf10"
      },
      {
        "id": "separator",
        "uid": "27359105-3af8-48d5-9406-ea65b6385ef7"
      },
      {
        "id": "audio",
        "uid": "4398ec3a-892c-4b41-b2ff-a8c862eeea5c"
      },
      {
        "id": "separator",
        "uid": "ebc5efdf-2fc5-438a-8886-d24dfb8fb70a"
      },
      {
        "id": "customText1",
        "uid": "c4223e66-6904-4766-9412-19e8e5a0b8d9"
      }
    ],
    "tokenSettings": {
      "separator": {
        "char": "-"
      },
      "counter": {
        "start": 1,
        "step": 1,
        "padding": 2,
        "scope": "per-task"
      },
      "today": {
        "format": "YYyMMmDDd",
        "customFormat": ""
      },
      "duration": {
        "format": "hms",
        "source": "effective"
      },
      "fps": {
        "format": "with_suffix",
        "source": "video"
      },
      "prjName": {
        "mode": "custom",
        "customText": "NAME",
        "sourceFile": "video"
      },
      "customText1": {
        "text": "v1"
      },
      "customText2": {
        "text": ""
      },
      "video": {
        "wrapInParens": true,
        "replaceSpaces": " ",
        "replace": {
          "enabled": true,
          "from": "_",
          "to": " "
        }
      },
      "audio": {
        "wrapInParens": false,
        "replaceSpaces": " ",
        "replace": {
          "enabled": true,
          "from": "_",
          "to": " "
        }
      }
    },
    "outputMode": "near_audio",
    "customOutputPath": "",
    "durationMode": "shortest",
    "longestExtensionMode": "natural",
    "audioPolicy": "auto",
    "forcedTranscodeBitrateKbps": 256,
    "forcedTranscodeCodec": "aac",
    "conflictPolicy": "block"
  },
  "tasksTemplate": [
    {
      "enabled": true
    }
  ]
})json"},
    {"empty", R"json({
  "schemaVersion": "1.0",
  "trackweldVersion": "0.1.0",
  "name": "empty",
  "description": "Пустая формула — собрать с нуля",
  "createdAt": "2026-05-10T00:00:00Z",
  "settings": {
    "schemaVersion": "1.0",
    "formula": [],
    "tokenSettings": {
      "separator": {
        "char": "_"
      },
      "counter": {
        "start": 1,
        "step": 1,
        "padding": 3,
        "scope": "per-task"
      },
      "today": {
        "format": "YYyMMmDDd",
        "customFormat": ""
      },
      "duration": {
        "format": "hms",
        "source": "effective"
      },
      "fps": {
        "format": "with_suffix",
        "source": "video"
      },
      "prjName": {
        "mode": "custom",
        "customText": "NAME",
        "sourceFile": "video"
      },
      "customText1": {
        "text": ""
      },
      "customText2": {
        "text": ""
      },
      "video": {
        "wrapInParens": false,
        "replaceSpaces": " ",
        "replace": {
          "from": "_",
          "to": " "
        }
      },
      "audio": {
        "wrapInParens": false,
        "replaceSpaces": " ",
        "replace": {
          "from": "_",
          "to": " "
        }
      }
    },
    "outputMode": "near_audio",
    "customOutputPath": "",
    "durationMode": "shortest",
    "longestExtensionMode": "natural",
    "audioPolicy": "auto",
    "forcedTranscodeBitrateKbps": 256,
    "forcedTranscodeCodec": "aac",
    "conflictPolicy": "block"
  },
  "tasksTemplate": [
    {
      "enabled": true
    }
  ]
})json"},
  };
  return entries;
}

}  // namespace trackweld::storage
