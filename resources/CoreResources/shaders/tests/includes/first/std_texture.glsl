uniform sampler2D t;
