select array[1, 2, 3] as ints, array['a', 'b c', null] as texts, '{}'::int[] as empty;
select array[[1, 2], [3, 4]] as matrix, array[1.5, 2.25] as nums;
select unnest(array['x', 'y']) as item;
