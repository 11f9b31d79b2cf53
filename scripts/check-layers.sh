#!/usr/bin/env bash
# Fails when a source file includes a project header from a layer above its own.
# Layers, bottom up: base, platform, services, router, then the front ends (rpc's loop, mcp).
# Services and the router may use the two protocol types every operation speaks: HelperError, Params.
# The MCP front end paces its waiting tools with the platform clock.
set -euo pipefail
cd "$(dirname "$0")/../src"

# folder -> the folders (or single headers) its files may include
declare -A allowed=(
  [base]="base/"
  [platform]="base/ platform/"
  [keeper]="base/ platform/"
  [services]="base/ platform/ services/ rpc/HelperError.h rpc/PermissionAdvice.h rpc/Params.h"
  [router]="base/ platform/ services/ rpc/ router/"
  [rpc]="base/ rpc/"
  [mcp]="base/ rpc/ router/ mcp/ platform/Clock.h"
)

status=0
while IFS=: read -r file line include; do
  layer=${file%%/*}
  [ -n "${allowed[$layer]+set}" ] || continue
  target=$(sed -E 's/.*#include "([^"]+)".*/\1/' <<<"$include")
  ok=0
  for prefix in ${allowed[$layer]}; do
    [[ "$target" == "$prefix"* ]] && { ok=1; break; }
  done
  # Headers that are not the project's (none have a folder of ours in front) are not ours to judge.
  [[ "$target" =~ ^(base|platform|services|router|rpc|mcp|keeper)/ ]] || ok=1
  if [ "$ok" = 0 ]; then
    echo "$file:$line: $layer may not include $target"
    status=1
  fi
done < <(grep -rnE '^\s*#\s*include "' --include='*.h' --include='*.cpp' . | sed 's#^\./##')
[ "$status" = 0 ] && echo "layers: no upward include"
exit "$status"
