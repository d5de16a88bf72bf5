// Switching levels by distance as an engine does from the switch points
// the report carries: the share of the view's height the asset's bounding
// sphere covers picks the level, and that level's deviation, a share of the
// sphere's diameter, gives its error in pixels at that size.

// The share of the height of a view of vertical field of view fovDegrees
// that a sphere of the given diameter covers at distance from its centre.
export function screenCoverage(diameter, distance, fovDegrees) {
    const visible = 2 * distance * Math.tan(fovDegrees * Math.PI / 360);
    return visible > 0 ? diameter / visible : Number.MAX_VALUE;
}

// What each model's switch coverage says an engine reads from the file
// (MSFT_screencoverage): one value per model, the source first, each the
// coverage below which that model gives way to the next; the last 0.
export function coverageHints(models) {
    return models.map((model, i) => (i + 1 < models.length ? Number(models[i + 1].switch_coverage) || 0 : 0));
}

// The model an engine shows at this coverage: the first that is still good
// down to it.
export function levelForCoverage(hints, coverage) {
    const i = hints.findIndex((hint) => coverage >= hint);
    return i < 0 ? hints.length - 1 : i;
}

// Pixels a model that strays deviationShare of the sphere's diameter from
// the source shows at this coverage of a view heightPixels high.
export function pixelError(deviationShare, coverage, heightPixels) {
    return deviationShare * coverage * heightPixels;
}
