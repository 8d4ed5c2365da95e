"""Cheap deterministic pseudo-random numbers derived from (seed, labels, index) without shared state."""
import hashlib

MASK64 = (1 << 64) - 1


def splitmix64(x: int) -> int:
    x = (x + 0x9E3779B97F4A7C15) & MASK64
    x = ((x ^ (x >> 30)) * 0xBF58476D1CE4E5B9) & MASK64
    x = ((x ^ (x >> 27)) * 0x94D049BB133111EB) & MASK64
    return x ^ (x >> 31)


def stable_hash(*parts: object) -> int:
    """A 64-bit hash of the parts that does not change between runs (unlike hash())."""
    text = "\x1f".join(str(p) for p in parts).encode("utf-8")
    return int.from_bytes(hashlib.blake2b(text, digest_size=8).digest(), "big")


def uuid_text(x: int, y: int) -> str:
    """A UUID-shaped text (version 4 layout) from two 64-bit numbers."""
    h = f"{x:016x}{y:016x}"
    return f"{h[0:8]}-{h[8:12]}-4{h[13:16]}-{'89ab'[int(h[16], 16) & 3]}{h[17:20]}-{h[20:32]}"


def timestamp_text(x: int, start_year: int = 2019, years: int = 6) -> str:
    """An ISO-8601 UTC time with microseconds somewhere in the given span of years."""
    seconds = x % (years * 365 * 86400)
    days, rest = divmod(seconds, 86400)
    year = start_year + days // 365
    day_of_year = days % 365
    month = min(12, day_of_year // 31 + 1)
    day = day_of_year % 28 + 1
    hour, rest = divmod(rest, 3600)
    minute, second = divmod(rest, 60)
    micros = (x >> 20) % 1_000_000
    return f"{year:04d}-{month:02d}-{day:02d}T{hour:02d}:{minute:02d}:{second:02d}.{micros:06d}Z"
