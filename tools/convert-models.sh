#!/usr/bin/env bash
# convert-models.sh BUILD_DIR [MODELS_FOLDER]
# Converts the fetched graph models (tools/fetch-models.sh) into engine
# networks with the tree's own converter, BUILD_DIR's zavavid_convert_model:
# <models>/engine/<name>.dnn (plain, 32-bit weights), and the segmentation
# model's configuration and labels (tools/models/segmentation) beside them. A network is made again
# when missing or older than its model or the converter. Without fetched
# models it says so and does nothing.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(cd "$1" && pwd)"
models="${2:-${QUOR_MODELS_DIR:-}}"
if [[ -z "$models" ]]; then
  data="${XDG_DATA_HOME:-}"
  [[ "$data" == /* ]] || data="$HOME/.local/share"
  models="$data/QuorCamera/models"
fi
source_dir="$models/human-models-3.0.4/models"
converter="$build/src/ZavaVid/ModelConversion/zavavid_convert_model"
NETWORKS=(blazeface-front blazeface-back facemesh iris selfie handdetect handlandmark-lite handlandmark-full)
if [[ ! -d "$source_dir" ]]; then
  echo "Engine networks: no models in $models (tools/fetch-models.sh fetches them)"
  exit 0
fi
[[ -x "$converter" ]] || { echo "convert-models: $converter is not built" >&2; exit 1; }
mkdir -p "$models/engine"
made=0
for name in "${NETWORKS[@]}"; do
  out="$models/engine/$name.dnn"
  json="$source_dir/$name.json"
  if [[ -f "$out" && "$out" -nt "$json" && "$out" -nt "$source_dir/$name.bin" && "$out" -nt "$converter" ]]; then
    continue
  fi
  tmp="$out.tmp.$$"
  if ! "$converter" graph-model "$json" "$tmp" --plain >"$tmp.log" 2>&1; then
    echo "convert-models: converting $json failed:" >&2
    cat "$tmp.log" >&2
    rm -f "$tmp" "$tmp.log"
    exit 1
  fi
  rm -f "$tmp.log"
  mv "$tmp" "$out"
  made=$((made + 1))
done
# The segmentation model folder: its configuration and labels beside its network.
cp "$root/tools/models/segmentation/"*.json "$models/engine/"
echo "Engine networks: ${#NETWORKS[@]} in $models/engine ($made converted)"
