// Placeholder until the stand-in engine core lands.
