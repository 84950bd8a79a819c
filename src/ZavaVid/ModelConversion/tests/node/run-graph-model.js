// Runs a TensorFlow.js graph model on TensorFlow.js's pure-JavaScript CPU back
// end, for the agreement tests of the model conversion.
//
//   node run-graph-model.js [--half-weights] NODE_FOLDER MODEL_JSON INPUT_F32 N H W C OUT_FOLDER OUTPUT...
//
// --half-weights rounds the float32 filters and biases of convolutions and
// products to the nearest half, as the engine's network format stores them.
// NODE_FOLDER holds node_modules with tfjs-core, -backend-cpu and -converter
// (tools/fetch-models.sh installs them). The input is raw little-endian
// float32 in NHWC order; each output is written as OUT_FOLDER/<index>.f32 in
// the same form, and its shape printed as "output <index> <name> <dims...>".
'use strict';
const fs = require('fs');
const path = require('path');

const args = process.argv.slice(2);
const halfWeights = args[0] === '--half-weights';
if (halfWeights) args.shift();
const [nodeFolder, modelJson, inputFile, n, h, w, c, outFolder, ...outputs] = args;
if (!outFolder || outputs.length === 0) {
  console.error('usage: node run-graph-model.js NODE_FOLDER MODEL_JSON INPUT_F32 N H W C OUT_FOLDER OUTPUT...');
  process.exit(2);
}
const load = (name) => require(path.join(nodeFolder, 'node_modules', name));
const tf = load('@tensorflow/tfjs-core');
load('@tensorflow/tfjs-backend-cpu');
const converter = load('@tensorflow/tfjs-converter');

// The nearest half-precision value (ties to even, overflow to infinity).
function toHalf(v) {
  const a = Math.abs(v);
  if (!Number.isFinite(v) || a === 0) return v;
  let e = Math.floor(Math.log2(a));
  if (2 ** e > a) e -= 1;
  if (2 ** (e + 1) <= a) e += 1;
  const quantum = 2 ** (Math.max(e, -14) - 10);
  const q = a / quantum;
  let r = Math.floor(q);
  const rest = q - r;
  if (rest > 0.5 || (rest === 0.5 && r % 2 === 1)) r += 1;
  const rounded = r * quantum;
  return Math.sign(v) * (rounded > 65504 ? Infinity : rounded);
}

// Filters and biases: the second and third inputs of convolutions and products.
function weightsStoredAsHalves(topology) {
  const ops = new Set(['Conv2D', '_FusedConv2D', 'DepthwiseConv2dNative', 'FusedDepthwiseConv2dNative', 'MatMul',
    '_FusedMatMul', 'Conv2DBackpropInput', 'BiasAdd']);
  const names = new Set();
  for (const node of topology.node) {
    if (!ops.has(node.op) || !node.input) continue;
    node.input.slice(1, 3).forEach((input) => names.add(input.split(':')[0]));
  }
  return names;
}

function roundWeights(model, weightSpecs, data) {
  const names = weightsStoredAsHalves(model.modelTopology);
  let offset = 0;
  for (const spec of weightSpecs) {
    const count = spec.shape.reduce((a, b) => a * b, 1);
    const bytes = spec.quantization ? { uint8: 1, uint16: 2, float16: 2 }[spec.quantization.dtype] : 4;
    if (names.has(spec.name) && spec.dtype === 'float32' && !spec.quantization) {
      const view = new DataView(data, offset, count * 4);
      for (let i = 0; i < count; i += 1) view.setFloat32(i * 4, toHalf(view.getFloat32(i * 4, true)), true);
    }
    offset += count * bytes;
  }
}

async function main() {
  await tf.setBackend('cpu');
  const model = JSON.parse(fs.readFileSync(modelJson, 'utf8'));
  const folder = path.dirname(modelJson);
  const weightSpecs = [];
  const shards = [];
  for (const group of model.weightsManifest) {
    weightSpecs.push(...group.weights);
    for (const shard of group.paths) shards.push(fs.readFileSync(path.join(folder, shard)));
  }
  const joined = Buffer.concat(shards);
  const weightData = joined.buffer.slice(joined.byteOffset, joined.byteOffset + joined.byteLength);
  if (halfWeights) roundWeights(model, weightSpecs, weightData);
  const artifacts = {
    modelTopology: model.modelTopology,
    format: model.format,
    generatedBy: model.generatedBy,
    convertedBy: model.convertedBy,
    signature: model.signature,
    userDefinedMetadata: model.userDefinedMetadata,
    weightSpecs,
    weightData,
  };
  const graph = await converter.loadGraphModel({ load: async () => artifacts });
  const bytes = fs.readFileSync(inputFile);
  const shape = [n, h, w, c].map(Number);
  const values = new Float32Array(bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength));
  if (values.length !== shape.reduce((a, b) => a * b, 1)) throw new Error(`${inputFile} does not hold ${shape}`);
  const input = tf.tensor(values, shape, 'float32');
  let results = graph.execute(input, outputs);
  if (!Array.isArray(results)) results = [results];
  results.forEach((t, i) => {
    const data = t.dataSync();
    fs.writeFileSync(path.join(outFolder, `${i}.f32`), Buffer.from(data.buffer, data.byteOffset, data.byteLength));
    console.log(`output ${i} ${outputs[i]} ${t.shape.join(' ')}`);
  });
}

main().catch((error) => {
  console.error(`run-graph-model: ${error.message}`);
  process.exit(1);
});
