#!/usr/bin/env bash
# Fails when a source file includes a project header from a layer above its own.
# Layers, bottom up: base, platform, services, router, then the front ends (rpc's loop, mcp).
# Services and the router may use the two protocol types every operation speaks: HelperError, Params.
# The MCP front end paces its waiting tools with the platform clock.
set -euo pipefail
set -f  # the allowed lists hold patterns, not file names
cd "$(dirname "$0")/../src"

# Inside platform/, the interfaces (platform/*.h) sit above the rooms that implement them: the
# portable room (common/), the backends (linux/, fake/). Layers above platform see the interfaces
# only; a backend sees the interfaces, common/ and itself, never another backend.
#
# folder -> the folders (or single headers) its files may include; "platform/*" names the
# interface headers only.
declare -A allowed=(
  [base]="base/"
  [platform]="base/ platform/*"
  [platform/common]="base/ platform/* platform/common/"
  [platform/linux]="base/ platform/* platform/common/ platform/linux/"
  [platform/fake]="base/ platform/* platform/common/ platform/fake/"
  [keeper]="base/ platform/"
  [services]="base/ platform/* services/ rpc/HelperError.h rpc/PermissionAdvice.h rpc/Params.h"
  [router]="base/ platform/* services/ rpc/ router/"
  [rpc]="base/ rpc/"
  [mcp]="base/ rpc/ router/ mcp/ platform/Clock.h"
)

status=0
while IFS=: read -r file line include; do
  layer=${file%%/*}
  # A room of platform/ is a layer of its own.
  if [ "$layer" = platform ] && [[ "$file" == platform/*/* ]]; then
    room=${file#platform/}
    layer=platform/${room%%/*}
  fi
  [ -n "${allowed[$layer]+set}" ] || continue
  target=$(sed -E 's/.*#include "([^"]+)".*/\1/' <<<"$include")
  ok=0
  for prefix in ${allowed[$layer]}; do
    if [ "$prefix" = "platform/*" ]; then
      [[ "$target" =~ ^platform/[^/]+$ ]] && { ok=1; break; }
    else
      [[ "$target" == "$prefix"* ]] && { ok=1; break; }
    fi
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
