"""One run of a load tool (loadgen, webload) for the benchmark scripts: its RESULT line read
into a dict, with the exit status, the time on the clock and the tool's own notes."""
import subprocess
import time


def _text(stream):
    return stream.decode() if isinstance(stream, bytes) else stream or ""


def run_tool(command, limit_s, note_prefix):
    """Runs `command` for at most `limit_s` seconds. Returns the fields of its `RESULT k=v ...`
    line (numbers as floats) with `exit` (the status, or "killed"), `wall_s` and, when the tool
    wrote lines starting with `note_prefix` on standard error, the first four as `notes`."""
    started = time.monotonic()
    try:
        done = subprocess.run(command, capture_output=True, text=True, timeout=limit_s)
        out, err, code = done.stdout, done.stderr, done.returncode
    except subprocess.TimeoutExpired as expired:
        out, err, code = _text(expired.stdout), _text(expired.stderr), "killed"
    result = {"exit": code, "wall_s": round(time.monotonic() - started, 1)}
    for line in out.splitlines():
        if line.startswith("RESULT "):
            for field in line.split()[1:]:
                key, _, value = field.partition("=")
                try:
                    result[key] = float(value)
                except ValueError:
                    result[key] = value
    notes = [line for line in err.splitlines() if line.startswith(note_prefix)]
    if notes:
        result["notes"] = notes[:4]
    return result
