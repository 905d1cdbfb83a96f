#!/usr/bin/env bash
# Fails when the committed docs/ differ from what the generator makes from the schemas,
# examples and templates; prints the difference.
#   docs_up_to_date.sh DOCGEN SOURCE_DIR
set -euo pipefail
docgen=$(realpath "$1")
source_dir=$2
generated=$(mktemp -d)
trap 'rm -rf "$generated"' EXIT
cd "$source_dir"
"$docgen" "$generated" examples templates
if ! diff -ru docs "$generated"; then
  echo "docs/ differ from the generator's output: run docgen docs examples templates and commit docs/" >&2
  exit 1
fi
